// A_PLAY: the timbre cache and the bank set-up, the song's set-up and tear-down with the player's
// song-wide globals, the batch sender and its five event senders, and the host's two hooks.
#include <cstddef>
#include <cstring>

#include "music/internal.h"
#include "music/music.h"

namespace music {

// Set to their start values by reset_a_play (reset_music), which every host runs before it uses
// the library; C++ gives them only zero here.
pc::far_ptr<INSTR_LIST> instr_list;
BANKREC bnk_rec;
BANKPTR bnk_ptr;

char A_rolname[80];
char A_bankname[80];
A_ROL_FILE_REC rolfile;
std::int16_t A_TPB;
std::int16_t A_basic_tempo;
signed char A_not_drum_mode;
std::int16_t A_clock_per_tick;
std::int16_t A_current_voice;
std::int16_t A_active;
std::int16_t A_setstarttick;
std::int16_t A_change_volume;
std::uint32_t A_save_starttime;

void (*A_end_process_func)();
void (*A_alloc_error_func)();

namespace {

constexpr std::size_t kNameBuffer = 128;  // the set-up's buffers for the bank's and song's names
constexpr char kBankExtension[] = ".bnk";
constexpr std::size_t kNameBytes = sizeof A_rolname;  // f_name holds as much
constexpr char kSongExtension[] = ".rol";
constexpr int kMinClockPerBeat = 60;
constexpr int kRestPitch = 2;
constexpr int kMiddleNote = 60;

// Whether the set-up left the song file and the bank open for the tear-down to close.
bool song_file_open;
bool bank_open;

pc::far_ptr<TIMBRE_REC> timbre_of(pc::far_ptr<INSTR_LIST> node) {
  return pc::far_ptr<TIMBRE_REC>(
      node.seg(), static_cast<std::uint16_t>(node.off() + offsetof(INSTR_LIST, timbre)));
}

// A real value truncated toward zero to a 16-bit int; values beyond its range stay at its ends,
// and a value that is no number gives 0.
std::int16_t truncate16(double value) {
  if (!(value == value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<std::int16_t>(value);
}

// Releases the song's event buffers (not the timbre cache): the tempo buffer through voice 0,
// then each voice's own four. The tempo pointers of voices 1 to 10 are shared, not owned.
void release_event_buffers() {
  pc::farfree(A_recs[0].tempo_data);
  A_recs[0].tempo_data = nullptr;
  for (EVENT_REC& rec : A_recs) {
    pc::farfree(rec.note_data);
    pc::farfree(rec.instr_data);
    pc::farfree(rec.vol_data);
    pc::farfree(rec.pitch_data);
    rec.note_data = nullptr;
    rec.instr_data = nullptr;
    rec.vol_data = nullptr;
    rec.pitch_data = nullptr;
  }
}

void close_bank_if_open() {
  if (!bank_open) return;
  A_close_bank(bnk_ptr);
  bank_open = false;
}

void close_song_if_open() {
  if (!song_file_open) return;
  pc::close(rolfile.ID);
  song_file_open = false;
}

// `name` with `extension` appended when it has no dot anywhere. False when the result and its
// terminator would take more than `fits` bytes (at most the buffer's).
bool with_extension(const char* name, const char* extension, std::size_t fits,
                    char (&out)[kNameBuffer]) {
  const std::size_t length = std::strlen(name);
  const bool has_dot = std::strchr(name, '.') != nullptr;
  const std::size_t needed = length + (has_dot ? 0 : std::strlen(extension));
  if (needed >= fits) return false;
  std::memcpy(out, name, length + 1);
  if (!has_dot) std::strcat(out, extension);
  return true;
}

// The song's file name: `file_name` with ".rol" appended when it has no dot. False when the
// result does not fit the file record's name field.
bool song_file_name(const char* file_name, char (&out)[kNameBuffer]) {
  return file_name[0] != '\0' && with_extension(file_name, kSongExtension, kNameBytes, out);
}

// Every instrument the song names, voice by voice in event order, into the timbre cache.
void load_song_instruments() {
  for (int v = 0; v < kVoices; ++v) {
    for (int i = 0; i < change.instr_count[v]; ++i) {
      char name[9];
      A_copy_inst_name(name, A_recs[v].instr_data[i].inst_name);
      A_load_timbre(name);
    }
  }
}

// The smallest power-of-two multiple of the ticks per beat that reaches 60, over the ticks.
std::int16_t clock_per_tick(std::int16_t tpb) {
  std::int16_t clock = tpb;
  while (clock < kMinClockPerBeat) clock = static_cast<std::int16_t>(clock * 2);
  return static_cast<std::int16_t>(clock / tpb);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Timbre cache.

pc::far_ptr<TIMBRE_REC> A_load_timbre(const char* inst_name) {
  char name[9];
  A_copy_inst_name(name, inst_name);
  pc::far_ptr<INSTR_LIST> last;
  for (auto node = instr_list; node; node = node->next) {
    if (std::strcmp(node->instr_name, name) == 0) return timbre_of(node);
    last = node;
  }
  const auto node = pc::farmalloc(sizeof(INSTR_LIST)).as<INSTR_LIST>();
  if (!node) {
    A_alloc_error();
    return nullptr;
  }
  if (A_read_timbre_rec(name, timbre_of(node), bnk_ptr) != 0) {
    pc::farfree(node);
    return nullptr;
  }
  if (last) {
    last->next = node;
  } else {
    instr_list = node;
  }
  node->next = nullptr;
  std::memcpy(node->instr_name, name, sizeof name);
  return timbre_of(node);
}

int A_setup_bank(const char* bank_name, BANKPTR bank_ptr) {
  char name[kNameBuffer];
  // A name that does not fit: no such file can be opened.
  if (!with_extension(bank_name, kBankExtension, sizeof name, name)) return -1;
  return A_open_bank(name, 0, bank_ptr);
}

// ---------------------------------------------------------------------------------------------
// Set-up and tear-down.

void A_init_card() {
  A_sound_call(kFnHalt);
  A_sound_call(kFnInitialise);
  A_sound_call(kFnWaveSelect, 1);
  A_sound_call(kFnTranspose, 0);
  A_sound_call(kFnSetMode, 1);
}

void A_init_var() {
  instr_list = nullptr;
  A_current_voice = -1;
  A_active = 0;
  A_setstarttick = 0;
}

void take_song_header() {
  A_TPB = rolfile.rol_head.ticks_per_beat;
  A_not_drum_mode = rolfile.rol_head.music_mode;
  A_basic_tempo = truncate16(rolfile.rol_head.basic_tempo);
}

int A_setup_melo(const char* file_name, const char* bank_name) {
  A_init_card();
  A_init_var();
  // An empty bank name names no file (it would become the bare extension).
  if (bank_name[0] == '\0' || A_setup_bank(bank_name, bnk_ptr) < 0) return -6;
  bank_open = true;

  char name[kNameBuffer];
  const int handle =
      song_file_name(file_name, name) ? pc::open(name, pc::O_RDONLY | pc::O_BINARY) : -1;
  if (handle < 0) {
    close_bank_if_open();
    return -2;
  }
  std::memcpy(rolfile.f_name, name, std::strlen(name) + 1);
  rolfile.ID = static_cast<std::int16_t>(handle);
  song_file_open = true;

  // A song without a time base cannot be played: every time handed over divides by it.
  if (!A_load_file(&rolfile) || rolfile.rol_head.ticks_per_beat < 1) {
    release_event_buffers();
    close_song_if_open();
    close_bank_if_open();
    return -3;
  }
  load_song_instruments();
  take_song_header();

  A_sound_call(kFnTicksPerBeat, A_TPB);
  A_sound_call(kFnSetTime, 0, A_TPB);
  A_sound_call(kFnTempo, A_basic_tempo, 0, A_TPB);
  A_sound_call(kFnSetMode, A_not_drum_mode == 0 ? 1 : 0);
  A_clock_per_tick = clock_per_tick(A_TPB);
  return 0;
}

void A_un_init() {
  for (auto node = instr_list; node;) {
    const auto next = node->next;
    pc::farfree(node);
    node = next;
  }
  instr_list = nullptr;
  release_event_buffers();
  A_end_process();
  A_init_var();
  close_bank_if_open();
  close_song_if_open();
}

// ---------------------------------------------------------------------------------------------
// Event senders: 0 accepted, -1 refused (the driver returns 0 when its queue is full).

int A_send_note(const NOTE_EVENT* n_event) {
  const int pitch = n_event->note == 0 ? kRestPitch : n_event->note - kMiddleNote;
  const int sounding = n_event->note == 0 ? 0 : n_event->dure;
  const int got = A_sound_call(kFnNote, pitch, sounding, A_TPB, n_event->dure, A_TPB);
  return got == 0 ? -1 : 0;
}

int A_send_instr(const TIMBRE_EVENT* i_event) {
  const pc::far_ptr<TIMBRE_REC> timbre = A_load_timbre(i_event->inst_name);
  if (!timbre) return 0;  // not in the bank: the voice keeps its instrument
  const pc::far_ptr<void> operators =
      pc::far_ptr<void>(timbre) + static_cast<long>(offsetof(TIMBRE_REC, op0));
  const int got = A_sound_call(kFnTimbre, operators, i_event->time, A_TPB);
  return got == 0 ? -1 : 0;
}

int A_send_volume(const VOLUME_EVENT* v_event) {
  const std::int16_t vol =
      truncate16(static_cast<double>(v_event->volume) * static_cast<double>(A_change_volume));
  const int got = A_sound_call(kFnVolume, vol, 100, v_event->time, A_TPB);
  return got == 0 ? -1 : 0;
}

int A_send_pitch(const PITCH_EVENT* p_event) {
  const std::int16_t bend = truncate16(static_cast<double>(p_event->pitch) * 100.0 - 100.0);
  const int got = A_sound_call(kFnBend, 0, bend, 100, p_event->time, A_TPB);
  return got == 0 ? -1 : 0;
}

std::int16_t tempo_bpm(const TEMPO_EVENT& t_event) {
  const std::int16_t tempo =
      truncate16(static_cast<double>(t_event.tempo) * static_cast<double>(A_basic_tempo));
  return tempo < 1 ? std::int16_t{1} : tempo;
}

int A_send_tempo(const TEMPO_EVENT* t_event) {
  if (A_sound_call(kFnTempo, tempo_bpm(*t_event), t_event->time, A_TPB) == 0) return -1;
  if ((t_event->time == 0 && A_active == 0) || A_setstarttick != 0) {
    // Time zero: let the driver apply the opening settings, then start its clock afresh.
    A_sound_call(kFnPlay, 1);
    A_active = 1;
    while (A_sound_call(kFnStatus) != 0) {
    }
    A_sound_call(kFnPlay, 0);
    A_active = 0;
    A_sound_call(kFnSetTime, A_setstarttick, A_TPB);
    A_setstarttick = 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The batch: events in song order until the driver refuses one or the song has none left.

int A_send_melo() {
  const std::uint32_t start = bios_ticks();
  int kind = A_EVENT_NONE;
  int voice = 0;
  int result = 0;
  for (;;) {
    void* event = nullptr;
    kind = A_find_next_event(&voice, &event);
    const bool dropped = A_not_drum_mode != 0 && voice > 8;  // melodic mode has 9 voices
    if (!dropped) {
      if (voice != A_current_voice) {
        A_current_voice = static_cast<std::int16_t>(voice);
        A_sound_call(kFnSelectVoice, voice);
      }
      switch (kind) {
        case A_EVENT_INSTR:
          result = A_send_instr(static_cast<TIMBRE_EVENT*>(event));
          break;
        case A_EVENT_VOLUME:
          result = A_send_volume(static_cast<VOLUME_EVENT*>(event));
          break;
        case A_EVENT_PITCH:
          result = A_send_pitch(static_cast<PITCH_EVENT*>(event));
          break;
        case A_EVENT_TEMPO:
          result = A_send_tempo(static_cast<TEMPO_EVENT*>(event));
          break;
        case A_EVENT_NOTE:
          result = A_send_note(static_cast<NOTE_EVENT*>(event));
          break;
        default:
          break;
      }
    }
    // Before the driver runs, a repeating song fills its queue over several pump calls.
    if (A_active == 0 && A_turn != 0 && bios_ticks() >= static_cast<std::uint32_t>(start + 1)) {
      if (result != 0) A_undo_event(kind, voice);
      return 1;
    }
    if (result != 0 || kind == A_EVENT_NONE) break;
  }
  if (A_active == 0) {
    A_sound_call(kFnPlay, 1);
    A_active = 1;
    A_save_starttime = bios_ticks();
  }
  if (result != 0) {
    A_undo_event(kind, voice);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Hooks.

void A_no_work() {}

void A_set_end_process(void (*func)()) {
  A_end_process_func = func;
}
void A_end_process() {
  if (A_end_process_func != nullptr) A_end_process_func();
}

void A_set_alloc_error(void (*func)()) {
  A_alloc_error_func = func;
}
void A_alloc_error() {
  if (A_alloc_error_func != nullptr) A_alloc_error_func();
}

// ---------------------------------------------------------------------------------------------
// The module's state back to its initial values.

void reset_a_play() {
  song_file_open = false;
  bank_open = false;
  instr_list = nullptr;
  bnk_rec = BANKREC{};
  bnk_ptr = &bnk_rec;
  std::memset(A_rolname, 0, sizeof A_rolname);
  std::memset(A_bankname, 0, sizeof A_bankname);
  rolfile = A_ROL_FILE_REC{};
  A_TPB = 0;
  A_basic_tempo = 0;
  A_not_drum_mode = 0;
  A_clock_per_tick = 0;
  A_current_voice = 0;
  A_active = 0;
  A_setstarttick = 0;
  A_change_volume = 100;
  A_save_starttime = 0;
  A_end_process_func = A_no_work;
  A_alloc_error_func = A_no_work;
}

std::vector<GlobalBytes> a_play_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "instr_list", instr_list);
  add_global(s, "bnk_rec", bnk_rec);
  add_global(s, "bnk_ptr", bnk_ptr);
  add_global(s, "A_rolname", A_rolname);
  add_global(s, "A_bankname", A_bankname);
  add_global(s, "rolfile", rolfile);
  add_global(s, "A_TPB", A_TPB);
  add_global(s, "A_basic_tempo", A_basic_tempo);
  add_global(s, "A_not_drum_mode", A_not_drum_mode);
  add_global(s, "A_clock_per_tick", A_clock_per_tick);
  add_global(s, "A_current_voice", A_current_voice);
  add_global(s, "A_active", A_active);
  add_global(s, "A_setstarttick", A_setstarttick);
  add_global(s, "A_change_volume", A_change_volume);
  add_global(s, "A_save_starttime", A_save_starttime);
  add_global(s, "A_end_process_func", A_end_process_func);
  add_global(s, "A_alloc_error_func", A_alloc_error_func);
  add_global(s, "song_file_open", song_file_open);
  add_global(s, "bank_open", bank_open);
  return s;
}

}  // namespace music
