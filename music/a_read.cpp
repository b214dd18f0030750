// A_READ: the ROL song read into eleven voice streams, the next-event search over them, and the
// BNK bank access.
#include <algorithm>
#include <cstring>

#include "music/internal.h"
#include "music/music.h"

namespace music {

// Set to their start values by reset_a_read (reset_music), which every host runs before it uses
// the library; C++ gives them only zero here.
EVENT_REC A_recs[kVoices];
CHANGE_REC change;
pc::far_ptr<TEMP_NOTEDATA> temp_notehead;
pc::far_ptr<TEMP_NOTEDATA> temp_notetail;

NOTE_EVENT note_rec;
VOLUME_EVENT volume_rec;
PITCH_EVENT pitch_rec;
TEMPO_EVENT tempo_rec;
TIMBRE_EVENT timbre_rec;

namespace {

constexpr int kFromStart = 0;  // lseek's origin: the start of the file
constexpr std::int32_t kHeadBytes = sizeof(A_ROL_HEAD);
constexpr std::int32_t kNameField = 15;  // the skipped name field in front of every track
constexpr unsigned kBlockBytes = 4096;
constexpr int kBlockNotes = kBlockBytes / sizeof(NOTE_EVENT);
constexpr std::int32_t kNoteTrackLimit = 32768;  // a note track must stay below this many bytes
constexpr unsigned kSearchLimit = 16384;         // keeps top + bottom within 16 bits

// The staging area of A_load_note. DOS reads each block into it, so while a track is read it
// lies in the program's data window in the model's memory (pc::far_data).
std::uint8_t buffer[kBlockBytes];
// Bytes the last A_fill_note_buffer read (a short read near the end of the file gives fewer).
int note_block_bytes;

std::int16_t to16(long v) {
  return static_cast<std::int16_t>(v);
}

// Reads a 16-bit word at the file's position. Returns the read's result; a word cut short by
// the end of the file counts as 0.
int read_word(int file_id, std::int16_t* value) {
  std::uint8_t bytes[2] = {0, 0};
  const int got = pc::read(file_id, bytes, 2);
  *value = got == 2 ? to16(bytes[0] | bytes[1] << 8) : 0;
  return got;
}

long seek_to(int file_id, std::int32_t pos) {
  return pc::lseek(file_id, pos, kFromStart);
}

// A counted track's fields in EVENT_REC.
template <class Rec>
struct Track {
  std::int16_t EVENT_REC::*count;
  pc::far_ptr<Rec> EVENT_REC::*data;
  std::int32_t EVENT_REC::*seek;
  std::int16_t EVENT_REC::*index;
};
constexpr Track<TIMBRE_EVENT> kInstr{&EVENT_REC::instr_count, &EVENT_REC::instr_data,
                                     &EVENT_REC::instr_seek, &EVENT_REC::instr_ptr};
constexpr Track<VOLUME_EVENT> kVolume{&EVENT_REC::vol_count, &EVENT_REC::vol_data,
                                      &EVENT_REC::vol_seek, &EVENT_REC::vol_ptr};
constexpr Track<PITCH_EVENT> kPitch{&EVENT_REC::pitch_count, &EVENT_REC::pitch_data,
                                    &EVENT_REC::pitch_seek, &EVENT_REC::pitch_ptr};
constexpr Track<TEMPO_EVENT> kTempo{&EVENT_REC::tempo_count, &EVENT_REC::tempo_data,
                                    &EVENT_REC::tempo_seek, &EVENT_REC::tempo_ptr};

// Bytes of a track of `n` records; 0 for none, -1 when the size does not fit 16 bits.
template <class Rec>
long track_bytes(int n) {
  const long size = static_cast<long>(n) * static_cast<long>(sizeof(Rec));
  return size > 0xFFFF ? -1 : size;
}

// Reads the whole remaining track in one read into the buffer the record holds.
template <class Rec>
int fill_track(EVENT_REC* evnt, int file_id, const Track<Rec>& t) {
  seek_to(file_id, evnt->*t.seek);
  const unsigned size = static_cast<std::uint16_t>((evnt->*t.count) * sizeof(Rec));
  if (size != 0) {
    if (!(evnt->*t.data)) return 0;  // never read into a missing buffer
    if (pc::read(file_id, pc::far_ptr<void>(evnt->*t.data), size) != static_cast<int>(size)) {
      return 0;
    }
  }
  evnt->*t.index = 0;
  evnt->*t.seek += static_cast<std::int32_t>(size);
  return 1;
}

// The instrument, volume and pitch readers: count, buffer, records, next name field.
template <class Rec>
int load_track(int file_id, EVENT_REC* evnt, std::int32_t* count, const Track<Rec>& t,
               std::int16_t* totals, int (*fill)(EVENT_REC*, int)) {
  std::int16_t n = 0;
  if (read_word(file_id, &n) < 0) return 0;
  evnt->*t.count = n;
  *count += 2;
  if (totals != nullptr && change.temp >= 0 && change.temp < kVoices) totals[change.temp] = n;
  evnt->*t.seek = *count;
  const long size = track_bytes<Rec>(n);
  if (n < 0 || size < 0) return 0;  // a negative count, or more than one 64 KB block
  evnt->*t.data = pc::farmalloc(static_cast<unsigned long>(size)).template as<Rec>();
  if (size != 0 && !(evnt->*t.data)) {
    A_alloc_error();
    return 0;
  }
  if (!fill(evnt, file_id)) return 0;
  *count += static_cast<std::int32_t>(size) + kNameField;
  seek_to(file_id, *count);
  return 1;
}

template <class Rec>
Rec* take(EVENT_REC* evnt, const Track<Rec>& t, Rec* copy) {
  const int n = evnt->*t.index;
  evnt->*t.index = to16(n + 1);
  evnt->*t.count = to16(evnt->*t.count - 1);
  *copy = (evnt->*t.data)[n];
  return copy;
}

template <class Rec>
void undo(EVENT_REC* evnt, const Track<Rec>& t) {
  evnt->*t.index = to16(evnt->*t.index - 1);
  evnt->*t.count = to16(evnt->*t.count + 1);
}

// A new block at the tail of the list, filled from the file at the copy's position. False when
// memory ran out (A_alloc_error has been called) or the read failed.
bool next_note_block(EVENT_REC* dummy, int file_id) {
  const pc::far_ptr<TEMP_NOTEDATA> old_tail = temp_notetail;
  add_tempnote(&temp_notehead, &temp_notetail);
  if (temp_notetail == old_tail || !temp_notetail->tempnote) return false;
  return A_fill_note_buffer(dummy, file_id) != 0;
}

int fail_note_track() {
  free_tempnote(&temp_notehead, &temp_notetail);
  return 0;
}

// Copies the blocks of the list, in order, into the track's buffer of `size` bytes.
void assemble_notes(pc::far_ptr<NOTE_EVENT> dst, unsigned size) {
  unsigned done = 0;
  for (auto node = temp_notehead; node && done < size; node = node->next) {
    const unsigned n = std::min(kBlockBytes, size - done);
    pc::_fmemcpy(pc::far_ptr<void>(dst) + done, node->tempnote, n);
    done += n;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header and tracks.

int A_read_rol_head(A_ROL_FILE_REC* rol) {
  return pc::read(rol->ID, &rol->rol_head, kHeadBytes) == kHeadBytes ? 1 : 0;
}

int A_load_file(A_ROL_FILE_REC* rol) {
  if (!A_read_rol_head(rol)) return 0;
  std::int32_t count = kHeadBytes;
  if (!A_load_tempo(A_recs, rol->ID, &count)) return 0;
  count += kNameField;
  if (seek_to(rol->ID, count) < 0) return 0;
  for (int v = 0; v < kVoices; ++v) {
    change.temp = to16(v);
    EVENT_REC* evnt = &A_recs[v];
    if (!A_load_note(rol->ID, evnt, &count) || !A_load_instr(rol->ID, evnt, &count) ||
        !A_load_volume(rol->ID, evnt, &count) || !A_load_pitch(rol->ID, evnt, &count)) {
      return 0;
    }
  }
  return 1;
}

int A_load_tempo(EVENT_REC* events, int file_id, std::int32_t* count) {
  EVENT_REC& first = events[0];
  seek_to(file_id, *count);
  std::int16_t n = 0;
  const int got = read_word(file_id, &n);
  *count += 2;
  if (got != 2) return 0;
  first.tempo_count = n;
  first.tempo_seek = *count;
  change.tempo_count = n;
  if (n > 0) {
    const long size = track_bytes<TEMPO_EVENT>(n);
    if (size < 0) return 0;
    first.tempo_data = pc::farmalloc(static_cast<unsigned long>(size)).as<TEMPO_EVENT>();
    if (!first.tempo_data) {
      A_alloc_error();
      return 0;
    }
    if (!A_fill_tempo_buffer(&first, file_id)) return 0;
    for (int v = 1; v < kVoices; ++v) {
      events[v].tempo_data = first.tempo_data;
      events[v].tempo_count = 0;
      events[v].tempo_seek = first.tempo_seek;
      events[v].tempo_ptr = 0;
    }
    *count += static_cast<std::int32_t>(size);
  } else {
    *count += 6;  // an empty tempo track still spans one record
  }
  seek_to(file_id, *count);
  return 1;
}

int A_fill_instr_buffer(EVENT_REC* evnt, int file_id) {
  return fill_track(evnt, file_id, kInstr);
}
int A_fill_volume_buffer(EVENT_REC* evnt, int file_id) {
  return fill_track(evnt, file_id, kVolume);
}
int A_fill_pitch_buffer(EVENT_REC* evnt, int file_id) {
  return fill_track(evnt, file_id, kPitch);
}
int A_fill_tempo_buffer(EVENT_REC* evnt, int file_id) {
  return fill_track(evnt, file_id, kTempo);
}

int A_load_instr(int file_id, EVENT_REC* evnt, std::int32_t* count) {
  return load_track(file_id, evnt, count, kInstr, change.instr_count, A_fill_instr_buffer);
}
int A_load_volume(int file_id, EVENT_REC* evnt, std::int32_t* count) {
  return load_track(file_id, evnt, count, kVolume, change.vol_count, A_fill_volume_buffer);
}
int A_load_pitch(int file_id, EVENT_REC* evnt, std::int32_t* count) {
  return load_track(file_id, evnt, count, kPitch, nullptr, A_fill_pitch_buffer);
}

int A_fill_note_buffer(EVENT_REC* evnt, int file_id) {
  seek_to(file_id, evnt->note_seek);
  const int got =
      evnt->note_data ? pc::read(file_id, pc::far_ptr<void>(evnt->note_data), kBlockBytes) : -1;
  if (temp_notetail && temp_notetail->tempnote && evnt->note_data) {
    pc::_fmemcpy(temp_notetail->tempnote, evnt->note_data, kBlockBytes);
  }
  if (got < 0) return 0;
  note_block_bytes = got;
  evnt->note_ptr = 0;
  evnt->note_seek += kBlockBytes;
  return 1;
}

int A_load_note(int file_id, EVENT_REC* evnt, std::int32_t* count) {
  std::int16_t end_time = 0;
  if (read_word(file_id, &end_time) < 0) return 0;
  evnt->end_time = end_time;
  *count += 2;
  evnt->now_time = 0;
  evnt->note_seek = *count;

  EVENT_REC dummy = *evnt;
  dummy.note_data = pc::far_data(buffer, sizeof buffer).as<NOTE_EVENT>();
  if (!next_note_block(&dummy, file_id)) return fail_note_track();

  // Sum durations until they reach the end time; the crossing note is the last one.
  std::int16_t time = 0;
  for (;;) {
    const int available = note_block_bytes / static_cast<int>(sizeof(NOTE_EVENT));
    int taken = 0;
    while (time < end_time && taken < kBlockNotes && taken < available) {
      time = to16(time + temp_notetail->tempnote[taken].dure);  // the block just read
      ++taken;
    }
    *count += 4 * taken;
    if (*count - evnt->note_seek >= kNoteTrackLimit) {
      // 32768 bytes or more: the size, a signed 16-bit value, gets no buffer.
      A_alloc_error();
      return fail_note_track();
    }
    if (time >= end_time) break;
    // The file ended before the durations reached the end time.
    if (taken < kBlockNotes) return fail_note_track();
    if (!next_note_block(&dummy, file_id)) return fail_note_track();
  }

  const auto size = static_cast<std::uint16_t>(*count - evnt->note_seek);
  if (change.temp >= 0 && change.temp < kVoices) change.note_count[change.temp] = to16(size / 4);
  evnt->note_data = pc::farmalloc(size).as<NOTE_EVENT>();
  if (size != 0 && !evnt->note_data) {
    A_alloc_error();
    return fail_note_track();
  }
  assemble_notes(evnt->note_data, size);
  free_tempnote(&temp_notehead, &temp_notetail);
  evnt->note_ptr = 0;
  evnt->note_seek += size;
  *count += kNameField;
  seek_to(file_id, *count);
  return 1;
}

void add_tempnote(pc::far_ptr<TEMP_NOTEDATA>* head, pc::far_ptr<TEMP_NOTEDATA>* tail) {
  const auto node = pc::farmalloc(sizeof(TEMP_NOTEDATA)).as<TEMP_NOTEDATA>();
  if (!node) {
    A_alloc_error();
    return;
  }
  if (*tail) (*tail)->next = node;
  if (!*head) *head = node;
  *tail = node;
  node->next = nullptr;
  node->tempnote = pc::farmalloc(kBlockBytes).as<NOTE_EVENT>();
  if (!node->tempnote) A_alloc_error();
}

void free_tempnote(pc::far_ptr<TEMP_NOTEDATA>* head, pc::far_ptr<TEMP_NOTEDATA>* tail) {
  auto node = *head;
  while (node) {
    const auto next = node->next;
    pc::farfree(node->tempnote);
    pc::farfree(node);
    node = next;
  }
  *head = nullptr;
  *tail = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Take and undo.

TIMBRE_EVENT* A_get_instr_event(EVENT_REC* evnt) {
  return take(evnt, kInstr, &timbre_rec);
}
VOLUME_EVENT* A_get_vol_event(EVENT_REC* evnt) {
  return take(evnt, kVolume, &volume_rec);
}
PITCH_EVENT* A_get_pitch_event(EVENT_REC* evnt) {
  return take(evnt, kPitch, &pitch_rec);
}
TEMPO_EVENT* A_get_tempo_event(EVENT_REC* evnt) {
  return take(evnt, kTempo, &tempo_rec);
}

NOTE_EVENT* A_get_note_event(EVENT_REC* evnt) {
  const int n = evnt->note_ptr;
  const NOTE_EVENT note = evnt->note_data[n];
  evnt->now_time = to16(evnt->now_time + note.dure);
  evnt->note_ptr = to16(n + 1);
  note_rec = note;
  return &note_rec;
}

void A_undo_instr_event(EVENT_REC* evnt) {
  undo(evnt, kInstr);
}
void A_undo_vol_event(EVENT_REC* evnt) {
  undo(evnt, kVolume);
}
void A_undo_pitch_event(EVENT_REC* evnt) {
  undo(evnt, kPitch);
}
void A_undo_tempo_event(EVENT_REC* evnt) {
  undo(evnt, kTempo);
}

void A_undo_note_event(EVENT_REC* evnt) {
  evnt->note_ptr = to16(evnt->note_ptr - 1);
  evnt->now_time = to16(evnt->now_time - evnt->note_data[evnt->note_ptr].dure);
}

// ---------------------------------------------------------------------------------------------
// Next-event search.

int A_voice_event_search(int voice, int* soonest) {
  const EVENT_REC& e = A_recs[voice];
  int tick[6] = {-1, -1, -1, -1, -1, -1};
  if (e.now_time < e.end_time) tick[A_EVENT_NOTE] = e.now_time;
  // A negative tempo count (a damaged file) is an empty track: it has no buffer.
  if (e.tempo_count > 0) tick[A_EVENT_TEMPO] = e.tempo_data[e.tempo_ptr].time;
  if (e.instr_count > 0) tick[A_EVENT_INSTR] = e.instr_data[e.instr_ptr].time;
  if (e.pitch_count > 0) tick[A_EVENT_PITCH] = e.pitch_data[e.pitch_ptr].time;
  if (e.vol_count > 0) tick[A_EVENT_VOLUME] = e.vol_data[e.vol_ptr].time;
  int best = A_EVENT_NONE;
  for (int code = A_EVENT_INSTR; code <= A_EVENT_NOTE; ++code) {
    if (tick[code] >= 0 && (tick[best] < 0 || tick[code] < tick[best])) best = code;
  }
  *soonest = tick[best];
  return best;
}

int A_next_event_search(int* voice) {
  int code[kVoices];
  int tick[kVoices];
  for (int v = 0; v < kVoices; ++v) code[v] = A_voice_event_search(v, &tick[v]);
  int first = 0;
  for (int v = 1; v < kVoices; ++v) {
    if (tick[v] >= 0 && (tick[first] < 0 || tick[v] < tick[first])) first = v;
  }
  const int earliest = tick[first];
  std::int32_t key[kVoices];
  for (int v = 0; v < kVoices; ++v) {
    if (tick[v] > earliest) tick[v] = -1;
    key[v] = tick[v] < 0 ? -1 : static_cast<std::int32_t>(code[v]) * (tick[v] + 1);
  }
  int chosen = 0;
  for (int v = 1; v < kVoices; ++v) {
    if (key[v] >= 0 && (key[chosen] < 0 || key[v] < key[chosen])) chosen = v;
  }
  *voice = chosen;
  return code[chosen];
}

int A_find_next_event(int* voice, void** buffer_out) {
  const int code = A_next_event_search(voice);
  EVENT_REC* evnt = &A_recs[*voice];
  switch (code) {
    case A_EVENT_INSTR:
      *buffer_out = A_get_instr_event(evnt);
      break;
    case A_EVENT_VOLUME:
      *buffer_out = A_get_vol_event(evnt);
      break;
    case A_EVENT_PITCH:
      *buffer_out = A_get_pitch_event(evnt);
      break;
    case A_EVENT_TEMPO:
      *buffer_out = A_get_tempo_event(evnt);
      break;
    case A_EVENT_NOTE:
      *buffer_out = A_get_note_event(evnt);
      break;
    default:
      break;
  }
  return code;
}

void A_undo_event(int event, int voice) {
  if (voice < 0 || voice >= kVoices) return;
  EVENT_REC* evnt = &A_recs[voice];
  switch (event) {
    case A_EVENT_INSTR:
      A_undo_instr_event(evnt);
      break;
    case A_EVENT_VOLUME:
      A_undo_vol_event(evnt);
      break;
    case A_EVENT_PITCH:
      A_undo_pitch_event(evnt);
      break;
    case A_EVENT_TEMPO:
      A_undo_tempo_event(evnt);
      break;
    case A_EVENT_NOTE:
      A_undo_note_event(evnt);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Bank access.

namespace {

long seek_entry(unsigned n, BANKPTR bkp) {
  const std::uint32_t pos =
      static_cast<std::uint32_t>(bkp->head.offset_index) + 12u * static_cast<std::uint16_t>(n);
  return pc::lseek(bkp->bank_id, static_cast<std::int32_t>(pos), kFromStart);
}

long seek_timbre(unsigned n, BANKPTR bkp) {
  const std::uint32_t pos =
      static_cast<std::uint32_t>(bkp->head.offset_timbre) + 30u * static_cast<std::uint16_t>(n);
  return pc::lseek(bkp->bank_id, static_cast<std::int32_t>(pos), kFromStart);
}

// Entry n: 1 in use, 0 not in use or beyond the index (nothing read), -1 cut short by the end of
// the file or out of its reach (the entry is left as it was).
int read_entry(unsigned n, BANK_ENTRY* entry, BANKPTR bkp) {
  n = static_cast<std::uint16_t>(n);
  const long pos = seek_entry(n, bkp);
  if (n >= bkp->head.inst_max_num) return 0;
  BANK_ENTRY got{};
  if (pos < 0 || pc::read(bkp->bank_id, &got, sizeof got) != static_cast<int>(sizeof got)) {
    return -1;
  }
  *entry = got;
  return got.used_flag != 0 ? 1 : 0;
}

int upper(unsigned char c) {
  return c >= 0x61 && c <= 0x7A ? c - 0x20 : c;
}

// Letter case ignored, bytes unsigned, the shorter name first.
int compare_names(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = upper(static_cast<unsigned char>(*a));
    const int cb = upper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

}  // namespace

void A_copy_inst_name(char out[9], const char* name) {
  std::size_t n = 0;
  while (n < 8 && name[n] != '\0') ++n;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

int A_open_bank(const char* fname, int write_flag, BANKPTR bkp) {
  const int access = (write_flag != 0 ? pc::O_RDWR : pc::O_RDONLY) | pc::O_BINARY;
  const int handle = pc::open(fname, access);
  if (handle < 0) return -1;
  const int got = pc::read(handle, &bkp->head, sizeof(A_BANK_HEAD));
  if (got != static_cast<int>(sizeof(A_BANK_HEAD)) ||
      std::memcmp(bkp->head.sig, kBankSignature.data(), kBankSignature.size()) != 0) {
    pc::close(handle);
    return -2;
  }
  bkp->bank_id = to16(handle);
  return 0;
}

int A_close_bank(BANKPTR bkp) {
  const int result = pc::close(bkp->bank_id);
  bkp->bank_id = -1;
  return result;
}

void A_seek_nth_entry(unsigned n, BANKPTR bkp) {
  seek_entry(n, bkp);
}

int A_get_nth_entry(unsigned n, BANK_ENTRY* entry, BANKPTR bkp) {
  return read_entry(n, entry, bkp) == 1 ? 1 : 0;
}

void A_seek_nth_timbre(unsigned n, BANKPTR bkp) {
  seek_timbre(n, bkp);
}

int A_entry_search(const char* ins_name, std::uint16_t* ref, BANKPTR bkp) {
  char name[9];
  A_copy_inst_name(name, ins_name);
  const unsigned covered =
      std::min<unsigned>({bkp->head.inst_all_num, bkp->head.inst_max_num, kSearchLimit});
  std::int16_t top = 0;
  auto bottom = to16(static_cast<int>(covered) - 1);
  auto mid = to16(bottom >> 1);
  if (bottom < top) return 0;
  do {
    BANK_ENTRY entry{};
    if (read_entry(static_cast<unsigned>(mid), &entry, bkp) < 0) return 0;
    char entry_name[9];
    A_copy_inst_name(entry_name, entry.timbre_name);
    const int dif = compare_names(name, entry_name);
    if (dif == 0) {
      *ref = entry.index_num;
      return 1;
    }
    if (dif < 0) {
      bottom = to16(mid - 1);
    } else {
      top = to16(mid + 1);
    }
    mid = to16((top + bottom) >> 1);
  } while (top <= bottom);
  return 0;
}

int A_read_timbre_rec(const char* ins_name, pc::far_ptr<TIMBRE_REC> timbre, BANKPTR bkp) {
  std::uint16_t n = 0;
  if (!A_entry_search(ins_name, &n, bkp)) return -3;
  PACK_TIMBRE_REC packed{};
  if (seek_timbre(n, bkp) < 0 ||
      pc::read(bkp->bank_id, &packed, sizeof packed) != static_cast<int>(sizeof packed)) {
    return -3;  // the record is cut short by the end of the file
  }
  TIMBRE_REC t{};
  t.mode = packed.mode;
  t.perc_voice = packed.perc_voice;
  std::int16_t words[26];
  for (int i = 0; i < 26; ++i) words[i] = packed.param[i];
  std::memcpy(&t.op0, words, sizeof t.op0);
  std::memcpy(&t.op1, words + 13, sizeof t.op1);
  t.wave0 = packed.wave0;
  t.wave1 = packed.wave1;
  *timbre = t;
  return 0;
}

void reset_a_read() {
  for (EVENT_REC& e : A_recs) e = EVENT_REC{};
  change = CHANGE_REC{};
  temp_notehead = nullptr;
  temp_notetail = nullptr;
  note_rec = NOTE_EVENT{};
  volume_rec = VOLUME_EVENT{};
  pitch_rec = PITCH_EVENT{};
  tempo_rec = TEMPO_EVENT{};
  timbre_rec = TIMBRE_EVENT{};
  std::memset(buffer, 0, sizeof buffer);
  note_block_bytes = 0;
}

std::vector<GlobalBytes> a_read_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "A_recs", A_recs);
  add_global(s, "change", change);
  add_global(s, "temp_notehead", temp_notehead);
  add_global(s, "temp_notetail", temp_notetail);
  add_global(s, "note_rec", note_rec);
  add_global(s, "volume_rec", volume_rec);
  add_global(s, "pitch_rec", pitch_rec);
  add_global(s, "tempo_rec", tempo_rec);
  add_global(s, "timbre_rec", timbre_rec);
  add_global(s, "buffer", buffer);
  add_global(s, "note_block_bytes", note_block_bytes);
  return s;
}

}  // namespace music
