// The music library: finds the resident sound driver, reads ROL songs and BNK banks, and feeds
// the song's events to the driver a portion at a time from the host's main loop.
//
// Modules: A_SOUND (a_sound.cpp) the driver access; A_READ (a_read.cpp) the song reader and the
// bank access; A_PLAY (a_play.cpp) the timbre cache, set-up and tear-down, event dispatch and the
// hooks; A_ETC (a_etc.cpp) A_use/A_unsound, the pump, replay and position tracking, switches.
// What the modules share beyond this interface (the driver's function numbers) is in internal.h.
//
// Types: an `int` of the 16-bit program is std::int16_t in records and globals (so sums and
// counts wrap as they did), a `long` std::int32_t, an `unsigned long` std::uint32_t; results and
// arguments of operations are plain ints holding 16-bit values. Far pointers into the model's
// memory (far-heap blocks, the driver's data) are pc::far_ptr; the program's own data (globals,
// locals, file names, the current-event copies) is reached through ordinary pointers.
// Records that lie in files or in the model's memory are packed and byte-exact (little-endian).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pc/global_bytes.h"
#include "pc/pc.h"

namespace music {

inline constexpr int kVoices = 11;

using GlobalBytes = pc::GlobalBytes;  // each module's *_state() lists its globals so

// ---------------------------------------------------------------------------------------------
// Event records (file layout = memory layout).

#pragma pack(push, 1)

struct NOTE_EVENT {
  std::int16_t note;  // note number; 0 is a rest
  std::int16_t dure;  // duration in ticks
};

// One instrument change. The tag stays `timbre_rec`; the module global of the same name (the
// current instrument event) hides it, so the type is always spelled TIMBRE_EVENT.
struct timbre_rec {
  std::int16_t time;
  char inst_name[9];  // NUL-terminated within the 9 bytes (or taken as its first 8 characters)
  char filler;
  std::int16_t timbreindex;
};
using TIMBRE_EVENT = struct timbre_rec;

struct VOLUME_EVENT {
  std::int16_t time;
  float volume;  // relative volume
};

struct PITCH_EVENT {
  std::int16_t time;
  float pitch;  // pitch bend, 1.0 = none
};

struct TEMPO_EVENT {
  std::int16_t time;
  float tempo;  // multiplier of the song's basic tempo
};

// The song header, the first 201 bytes of a ROL file.
struct A_ROL_HEAD {
  std::int16_t major;
  std::int16_t minor;
  signed char filler1[40];
  std::int16_t ticks_per_beat;
  std::int16_t beats_per_measure;
  std::int16_t axis_y;
  std::int16_t axis_x;
  signed char filler2;
  signed char music_mode;  // 0 percussive (11 voices), non-zero melodic (voices 0 to 8)
  unsigned char filler3[143];
  float basic_tempo;  // beats per minute
};

// The bank signature: bytes 2 to 7 of a BNK file, no terminator.
inline constexpr std::array<std::uint8_t, 6> kBankSignature = {0x41, 0x44, 0x4C, 0x49, 0x42, 0x2D};

// The BNK header, 28 bytes at offset 0.
struct A_BANK_HEAD {
  std::int8_t major_version;
  std::int8_t minor_version;
  char sig[6];                 // the bank signature bytes, no terminator
  std::uint16_t inst_all_num;  // entries the search covers
  std::uint16_t inst_max_num;  // entries the index holds
  std::int32_t offset_index;
  std::int32_t offset_timbre;
  std::uint8_t filler[8];
};

// One entry of the bank's name index.
struct BANK_ENTRY {
  std::uint16_t index_num;  // instrument record holding this name's parameters
  std::int8_t used_flag;
  char timbre_name[9];
};

// An instrument record as the bank stores it.
struct PACK_TIMBRE_REC {
  std::int8_t mode;
  std::int8_t perc_voice;
  std::int8_t param[26];  // operator 0's 13 parameters, then operator 1's, in OPERATOR order
  std::int8_t wave0;
  std::int8_t wave1;
};

// One FM operator's parameters, handed to the driver unchanged.
struct OPERATOR {
  std::int16_t ksl, freq_mult, feed_back, attack, sust_level, sustain, decay, release, output, am,
      vib, ksr, fm;
};

// An unpacked instrument. From op0 on it is the driver's run of 28 words (function 16).
struct TIMBRE_REC {
  std::int8_t mode;
  std::int8_t perc_voice;
  OPERATOR op0;
  OPERATOR op1;
  std::int16_t wave0;
  std::int16_t wave1;
};

#pragma pack(pop)

static_assert(sizeof(NOTE_EVENT) == 4);
static_assert(sizeof(TIMBRE_EVENT) == 14);
static_assert(sizeof(VOLUME_EVENT) == 6 && sizeof(PITCH_EVENT) == 6 && sizeof(TEMPO_EVENT) == 6);
static_assert(sizeof(A_ROL_HEAD) == 201);
static_assert(offsetof(A_ROL_HEAD, ticks_per_beat) == 44 && offsetof(A_ROL_HEAD, music_mode) == 53);
static_assert(offsetof(A_ROL_HEAD, basic_tempo) == 197);
static_assert(sizeof(A_BANK_HEAD) == 28 && offsetof(A_BANK_HEAD, offset_timbre) == 16);
static_assert(sizeof(A_BANK_HEAD::sig) == kBankSignature.size());
static_assert(sizeof(BANK_ENTRY) == 12);
static_assert(sizeof(PACK_TIMBRE_REC) == 30);
static_assert(sizeof(OPERATOR) == 26);
static_assert(sizeof(TIMBRE_REC) == 58 && offsetof(TIMBRE_REC, op0) == 2);

// ---------------------------------------------------------------------------------------------
// Song file record and voice streams.

struct A_ROL_FILE_REC {
  char f_name[80];  // the song file's name as opened
  char out_name[80];
  std::int16_t ID;  // handle of the open song file
  std::int16_t out_file_ID;
  pc::far_ptr<std::uint8_t> file_ptr;
  std::int32_t length;
  A_ROL_HEAD rol_head;
};

// One voice's five tracks with their cursors. Counted tracks keep count + index = records.
struct EVENT_REC {
  pc::far_ptr<NOTE_EVENT> note_data;
  pc::far_ptr<VOLUME_EVENT> vol_data;
  pc::far_ptr<TEMPO_EVENT> tempo_data;  // voice 0 owns it; voices 1 to 10 share the pointer
  pc::far_ptr<TIMBRE_EVENT> instr_data;
  pc::far_ptr<PITCH_EVENT> pitch_data;
  std::int32_t note_seek;
  std::int32_t vol_seek;
  std::int32_t tempo_seek;
  std::int32_t instr_seek;
  std::int32_t pitch_seek;
  std::int16_t now_time;  // start tick of the voice's next note
  std::int16_t end_time;
  std::int16_t vol_count;
  std::int16_t tempo_count;
  std::int16_t instr_count;
  std::int16_t pitch_count;
  std::int16_t note_ptr;
  std::int16_t vol_ptr;
  std::int16_t tempo_ptr;
  std::int16_t instr_ptr;
  std::int16_t pitch_ptr;
};

// The song's totals as loaded.
struct CHANGE_REC {
  std::int16_t tempo_count;  // as read from the file, also when zero or negative
  std::int16_t instr_count[kVoices];
  std::int16_t vol_count[kVoices];
  std::int16_t note_count[kVoices];
  std::int16_t temp;  // the voice being loaded
};

// A node of the block list that holds a note track while it is read.
struct temp_notedata {
  pc::far_ptr<NOTE_EVENT> tempnote;  // 4096 bytes, 1024 notes
  pc::far_ptr<temp_notedata> next;
};
using TEMP_NOTEDATA = temp_notedata;

// An open bank. BANKPTR designates the program's own record.
struct BANKREC {
  std::int16_t bank_id;  // file handle; -1 once closed
  A_BANK_HEAD head;
};
using BANKPTR = BANKREC*;

// One cached instrument (far heap). The timbre starts on a word, so the driver's 28 words do.
struct INS_LIST {
  pc::far_ptr<INS_LIST> next;
  char instr_name[9];
  alignas(2) TIMBRE_REC timbre;
};
static_assert(offsetof(INS_LIST, timbre) % 2 == 0);
using INSTR_LIST = INS_LIST;

// Tracked note positions, per voice.
struct MUSIC_POS {
  std::int16_t note_pos[kVoices];
  std::int16_t oldnote_pos[kVoices];
  std::int16_t note_tick[kVoices];
  std::int16_t oldnote_tick[kVoices];
  std::int16_t note_endtick[kVoices];
  std::int16_t markpos[kVoices];
  std::int16_t nextmark[kVoices];
  std::int16_t marknote_pos[kVoices];
};

// Event type codes of the next-event search.
inline constexpr int A_EVENT_NONE = 0;
inline constexpr int A_EVENT_INSTR = 1;
inline constexpr int A_EVENT_VOLUME = 2;
inline constexpr int A_EVENT_PITCH = 3;
inline constexpr int A_EVENT_TEMPO = 4;
inline constexpr int A_EVENT_NOTE = 5;

// =============================================================================================
// A_SOUND: the resident driver's interrupt 65h.

// The driver signature: 19 bytes at 22 bytes in front of the driver's interrupt entry, behind its
// version word; no terminator.
inline constexpr std::array<std::uint8_t, 19> kDriverSignature = {
    0x53, 0x4F, 0x55, 0x4E, 0x44, 0x2D, 0x44, 0x52, 0x49, 0x56,
    0x45, 0x52, 0x2D, 0x41, 0x44, 0x2D, 0x4C, 0x49, 0x42};

extern std::int16_t A_sound_driver;  // version word of the detected driver; 0 when none or removed
extern pc::far_ptr<void> A_driver_vector;
extern std::uint16_t A_driver_seg;
extern std::uint16_t A_sounddata_seg;
extern pc::far_ptr<std::uint32_t> A_nowtick_ptr;  // the driver's running time count

// The driver's version word when its signature stands in front of the vector 65h entry, else 0.
int A_exist_sound();

// Calls driver function `function_num` with `count` argument words (at most five): they lie in
// the program's data window in the model's memory (pc::far_data) at ES:BX while the driver
// runs, SI is the function; returns AX.
int A_sound_call_words(int function_num, const std::uint16_t* words, int count);

namespace detail {
inline void put_word(std::uint16_t*& out, int word) {
  *out++ = static_cast<std::uint16_t>(word);
}
template <class T>
inline void put_word(std::uint16_t*& out, pc::far_ptr<T> p) {
  *out++ = p.off();
  *out++ = p.seg();
}
}  // namespace detail

// A_sound_call(function_num, words...): from none to five argument words in the caller's order;
// a far pointer among them takes two words, offset first, then segment.
template <class... Words>
int A_sound_call(int function_num, Words... words) {
  static_assert(sizeof...(Words) <= 5, "the driver takes at most five argument words");
  std::uint16_t block[2 * sizeof...(Words) + 1] = {};
  std::uint16_t* out = block;
  (detail::put_word(out, words), ...);
  return A_sound_call_words(function_num, block, static_cast<int>(out - block));
}

// The driver's running time count, read with interrupts off so both halves belong together.
std::uint32_t A_get_nowtick();

void reset_a_sound();
std::vector<GlobalBytes> a_sound_state();

// =============================================================================================
// A_READ: the song reader.

extern EVENT_REC A_recs[kVoices];
extern CHANGE_REC change;
extern pc::far_ptr<TEMP_NOTEDATA> temp_notehead;
extern pc::far_ptr<TEMP_NOTEDATA> temp_notetail;

// Copies of the events last taken.
extern NOTE_EVENT note_rec;
extern VOLUME_EVENT volume_rec;
extern PITCH_EVENT pitch_rec;
extern TEMPO_EVENT tempo_rec;
extern TIMBRE_EVENT timbre_rec;

// Header and tracks; 1 success, 0 failure.
int A_read_rol_head(A_ROL_FILE_REC* rol);
int A_load_file(A_ROL_FILE_REC* rol);
int A_load_tempo(EVENT_REC* events, int file_id, std::int32_t* count);
int A_load_note(int file_id, EVENT_REC* evnt, std::int32_t* count);
int A_load_instr(int file_id, EVENT_REC* evnt, std::int32_t* count);
int A_load_volume(int file_id, EVENT_REC* evnt, std::int32_t* count);
int A_load_pitch(int file_id, EVENT_REC* evnt, std::int32_t* count);
int A_fill_note_buffer(EVENT_REC* evnt, int file_id);
int A_fill_instr_buffer(EVENT_REC* evnt, int file_id);
int A_fill_volume_buffer(EVENT_REC* evnt, int file_id);
int A_fill_pitch_buffer(EVENT_REC* evnt, int file_id);
int A_fill_tempo_buffer(EVENT_REC* evnt, int file_id);
void add_tempnote(pc::far_ptr<TEMP_NOTEDATA>* head, pc::far_ptr<TEMP_NOTEDATA>* tail);
void free_tempnote(pc::far_ptr<TEMP_NOTEDATA>* head, pc::far_ptr<TEMP_NOTEDATA>* tail);

// Next-event search, take and undo.
int A_find_next_event(int* voice, void** buffer);
void A_undo_event(int event, int voice);
int A_next_event_search(int* voice);
int A_voice_event_search(int voice, int* soonest);
TIMBRE_EVENT* A_get_instr_event(EVENT_REC* evnt);
VOLUME_EVENT* A_get_vol_event(EVENT_REC* evnt);
PITCH_EVENT* A_get_pitch_event(EVENT_REC* evnt);
TEMPO_EVENT* A_get_tempo_event(EVENT_REC* evnt);
NOTE_EVENT* A_get_note_event(EVENT_REC* evnt);
void A_undo_instr_event(EVENT_REC* evnt);
void A_undo_vol_event(EVENT_REC* evnt);
void A_undo_pitch_event(EVENT_REC* evnt);
void A_undo_tempo_event(EVENT_REC* evnt);
void A_undo_note_event(EVENT_REC* evnt);

// Bank access: 0 or a negative code (-1 cannot open, -2 not a bank, -3 name not found).
int A_open_bank(const char* fname, int write_flag, BANKPTR bkp);
int A_close_bank(BANKPTR bkp);
void A_seek_nth_entry(unsigned n, BANKPTR bkp);
int A_get_nth_entry(unsigned n, BANK_ENTRY* entry, BANKPTR bkp);
void A_seek_nth_timbre(unsigned n, BANKPTR bkp);
int A_entry_search(const char* ins_name, std::uint16_t* ref, BANKPTR bkp);
int A_read_timbre_rec(const char* ins_name, pc::far_ptr<TIMBRE_REC> timbre, BANKPTR bkp);

// An instrument name as the library takes it: at most 9 bytes are read, and a name without its
// terminator within them is its first 8 characters. `out` receives it NUL-terminated.
void A_copy_inst_name(char out[9], const char* name);

void reset_a_read();
std::vector<GlobalBytes> a_read_state();

// =============================================================================================
// A_PLAY: timbre cache, set-up and tear-down, event dispatch, hooks.

extern pc::far_ptr<INSTR_LIST> instr_list;
extern BANKREC bnk_rec;
extern BANKPTR bnk_ptr;  // always &bnk_rec

extern char A_rolname[80];
extern char A_bankname[80];
extern A_ROL_FILE_REC rolfile;
extern std::int16_t A_TPB;
extern std::int16_t A_basic_tempo;
extern signed char A_not_drum_mode;
extern std::int16_t A_clock_per_tick;
extern std::int16_t A_current_voice;
extern std::int16_t A_active;
extern std::int16_t A_setstarttick;
extern std::int16_t A_change_volume;
extern std::uint32_t A_save_starttime;

extern void (*A_end_process_func)();
extern void (*A_alloc_error_func)();

pc::far_ptr<TIMBRE_REC> A_load_timbre(const char* inst_name);
int A_setup_bank(const char* bank_name, BANKPTR bank_ptr);

int A_setup_melo(const char* file_name, const char* bank_name);
// The set-up's step that takes the ticks per beat, the mode and the basic tempo (truncated
// toward zero) from rolfile's header into A_TPB, A_not_drum_mode and A_basic_tempo; no driver
// call. A_end_time reads them.
void take_song_header();
void A_init_card();
void A_init_var();
void A_un_init();

int A_send_melo();
int A_send_note(const NOTE_EVENT* n_event);
int A_send_instr(const TIMBRE_EVENT* i_event);
int A_send_volume(const VOLUME_EVENT* v_event);
int A_send_pitch(const PITCH_EVENT* p_event);
int A_send_tempo(const TEMPO_EVENT* t_event);

void A_set_end_process(void (*func)());
void A_end_process();
void A_set_alloc_error(void (*func)());
void A_alloc_error();
void A_no_work();

void reset_a_play();
std::vector<GlobalBytes> a_play_state();

// =============================================================================================
// A_ETC: driver use and removal, the pump, replay, position tracking, switches.

extern std::int16_t A_turn;  // repetition
extern std::int16_t A_fast;  // fast mode: no position tracking

extern std::int16_t A_play_pos;
extern std::int16_t A_result0;
extern std::int16_t A_result1;
extern std::int16_t A_result2;
extern std::int16_t A_endtick;
extern std::int16_t A_endbeat;
extern std::int16_t A_BPM;
extern std::int16_t A_play_endtime;
extern std::uint32_t A_music_end_count;

extern MUSIC_POS A_musicpos;
extern std::int16_t A_this_tick;
extern std::int16_t A_beats_pos;
extern std::int16_t A_tempo_pos;
extern std::int16_t A_volume_pos[kVoices];

int A_use();
// Stops the driver, releases its two blocks and clears vector 65h: 1 when all of it was done.
// Once the driver is gone A_sound_driver is 0, and the player calls it no more.
int A_unsound();
void A_rol_name(const char* filename);
void A_bank_name(const char* filename);

int A_play_music();
int A_play_music_start();
// Stops and releases the song. Without a driver it only releases a song still set up.
void A_play_off();
void A_play_pause_on();
void A_play_pause_off();
int A_end_time();
void A_endbeat_info();
void A_etc_end_process();

void A_replay();
void A_replay_sub(int starttick);
void A_middle_process();

void A_turn_on();
void A_turn_off();
void A_fast_on();
void A_fast_off();

void reset_a_etc();
std::vector<GlobalBytes> a_etc_state();

// All four modules at once. The reset functions are the one place the modules' globals get
// their start values; every host runs reset_music before the library is used.
inline void reset_music() {
  reset_a_sound();
  reset_a_read();
  reset_a_play();
  reset_a_etc();
}

}  // namespace music
