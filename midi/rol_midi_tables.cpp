// The instrument family table and the drum table of rolmidi (docs/formats.md, "rolmidi").
#include <cstdlib>

#include "midi/rol_midi.h"
#include "song_tools/music_files.h"

namespace rol_midi {

namespace {

struct Stem {
  const char* stem;  // lower case; a name starting with it is of this program
  int program;
};

// Name stems and their General MIDI programs. The longest stem a name starts with wins, so
// "bassoon1" is a bassoon and "harpsi1" a harpsichord.
constexpr Stem kStems[] = {
    // piano
    {"piano", 0},
    {"acpiano", 0},
    {"grand", 0},
    {"brpiano", 1},
    {"honky", 3},
    {"elpiano", 4},
    {"epiano", 4},
    {"harpsi", 6},
    {"clavi", 7},
    // chromatic percussion
    {"celest", 8},
    {"glock", 9},
    {"musbox", 10},
    {"vibe", 11},
    {"vibra", 11},
    {"marimb", 12},
    {"xylo", 13},
    {"bell", 14},
    {"tubbell", 14},
    {"dulcim", 15},
    // organ
    {"organ", 16},
    {"orgn", 16},
    {"church", 19},
    {"reedorg", 20},
    {"accord", 21},
    {"harmon", 22},
    {"tango", 23},
    // guitar
    {"guitar", 24},
    {"guit", 24},
    {"acguit", 25},
    {"jazzgt", 26},
    {"elguit", 27},
    {"mutegt", 28},
    {"overdr", 29},
    {"distort", 30},
    // bass
    {"bass", 33},
    {"acbass", 32},
    {"elbass", 33},
    {"fretles", 35},
    {"slap", 36},
    {"synbass", 38},
    // strings
    {"violin", 40},
    {"viola", 41},
    {"cello", 42},
    {"contrab", 43},
    {"pizz", 45},
    {"harp", 46},
    {"timpani", 47},
    {"timp", 47},
    // ensemble
    {"string", 48},
    {"strng", 48},
    {"synstr", 50},
    {"choir", 52},
    {"voice", 53},
    {"vox", 54},
    {"orchhit", 55},
    // brass
    {"trumpet", 56},
    {"trump", 56},
    {"trombon", 57},
    {"tromb", 57},
    {"tuba", 58},
    {"mutetr", 59},
    {"horn", 60},
    {"frhorn", 60},
    {"brass", 61},
    {"synbras", 62},
    // reed
    {"sopsax", 64},
    {"sax", 65},
    {"altsax", 65},
    {"tenorsx", 66},
    {"barisax", 67},
    {"oboe", 68},
    {"enghorn", 69},
    {"bassoon", 70},
    {"basoon", 70},
    {"clarin", 71},
    // pipe
    {"piccolo", 72},
    {"picc", 72},
    {"flute", 73},
    {"flut", 73},
    {"recorde", 74},
    {"panflut", 75},
    {"bottle", 76},
    {"shakuha", 77},
    {"whistl", 78},
    {"ocarina", 79},
    // synth lead, pad, effects
    {"synlead", 80},
    {"lead", 80},
    {"square", 80},
    {"sawtoot", 81},
    {"synth", 81},
    {"synpad", 88},
    {"pad", 88},
    {"warmpad", 89},
    {"synfx", 96},
    // ethnic
    {"sitar", 104},
    {"banjo", 105},
    {"shamis", 106},
    {"koto", 107},
    {"kalimba", 108},
    {"bagpipe", 109},
    {"fiddle", 110},
    {"shanai", 111},
    // percussive
    {"tinkle", 112},
    {"agogo", 113},
    {"steeldr", 114},
    {"wood", 115},
    {"taiko", 116},
    {"bdrum", 116},
    {"tom", 117},
    {"syndrum", 118},
    {"drum", 118},
    {"snare", 118},
    {"cymbal", 119},
    {"hihat", 119},
    {"crash", 119},
    // sound effects
    {"fret", 120},
    {"breath", 121},
    {"seashor", 122},
    {"bird", 123},
    {"phone", 124},
    {"helicop", 125},
    {"applaus", 126},
    {"gunshot", 127},
};

constexpr const char* kFamilies[16] = {"piano",         "chromatic percussion",
                                       "organ",         "guitar",
                                       "bass",          "strings",
                                       "ensemble",      "brass",
                                       "reed",          "pipe",
                                       "synth lead",    "synth pad",
                                       "synth effects", "ethnic",
                                       "percussive",    "sound effects"};

// The families to look in, in turn, when the bank has none of a program's own family (-1 none).
constexpr int kFallback[16][2] = {{1, 2},   {0, 14}, {0, 6}, {13, 0}, {3, 0},  {6, 0},
                                  {5, 11},  {8, 6},  {7, 9}, {8, 10}, {11, 9}, {6, 5},
                                  {11, 10}, {3, 5},  {1, 0}, {-1, -1}};

// The stems of each drum voice's names (voices 6 to 10).
constexpr const char* kDrumStems[5][3] = {{"bdrum", "bassdr", "kick"},
                                          {"snare", "sdrum", "sd"},
                                          {"tom", "ttom", "tt"},
                                          {"cymbal", "cym", "crash"},
                                          {"hihat", "hat", "hh"}};
constexpr const char* kDrumNames[5] = {"bass drum", "snare drum", "tom-tom", "cymbal", "hi-hat"};
constexpr int kDrumNotes[5] = {36, 38, 0, 49, 42};  // the tom's comes from its pitch

bool starts_with(const std::string& name, const char* stem) {
  return name.rfind(stem, 0) == 0;
}

// The length of the longest stem `name` starts with, and its program; 0 and -1 for none.
std::pair<std::size_t, int> longest_stem(const std::string& name) {
  const std::string low = music_files::lower(name);
  std::size_t best = 0;
  int program = -1;
  for (const Stem& s : kStems) {
    const std::size_t n = std::char_traits<char>::length(s.stem);
    if (n > best && starts_with(low, s.stem)) {
      best = n;
      program = s.program;
    }
  }
  return {best, program};
}

bool names_drum(const std::string& name, int voice) {
  const std::string low = music_files::lower(name);
  for (const char* stem : kDrumStems[voice - kFirstDrumVoice]) {
    if (starts_with(low, stem)) return true;
  }
  return false;
}

bool is_drum_name(const std::string& name) {
  for (int v = kFirstDrumVoice; v <= 10; ++v) {
    if (names_drum(name, v)) return true;
  }
  return false;
}

// The bank's name equal to `name` as the bank search compares names.
const std::string* in_bank(const std::vector<std::string>& bank, const std::string& name) {
  if (name.empty() || name.size() > 8) return nullptr;
  for (const std::string& b : bank) {
    if (songtext::compare_bank_names(b.c_str(), name.c_str()) == 0) return &b;
  }
  return nullptr;
}

Chosen default_instrument(const std::vector<std::string>& bank) {
  if (const std::string* piano = in_bank(bank, "piano1")) return {*piano, "default"};
  for (const std::string& b : bank) {
    if (!is_drum_name(b)) return {b, "default"};
  }
  return {bank.empty() ? std::string("piano1") : bank.front(), "default"};
}

}  // namespace

int instrument_program(const std::string& name) {
  const int program = longest_stem(name).second;
  return program < 0 ? 0 : program;
}

const char* family_name(int program) {
  return kFamilies[(program & 0x7F) / 8];
}

int drum_note(int voice, int pitch) {
  const int index = voice - kFirstDrumVoice;
  if (index != 2) return kDrumNotes[index];
  int best = kGmToms[0];
  for (int tom : kGmToms) {
    if (std::abs(tom - pitch) < std::abs(best - pitch)) best = tom;
  }
  return best;
}

std::optional<DrumTarget> drum_target(int note) {
  switch (note) {
    case 35:  // acoustic bass drum
    case 36:  // bass drum
      return DrumTarget{6, 36};
    case 37:  // side stick
    case 38:  // snare
    case 39:  // hand clap
    case 40:  // electric snare
      return DrumTarget{7, 60};
    case 41:
    case 43:
    case 45:
    case 47:
    case 48:
    case 50:  // the six toms play at their own note
      return DrumTarget{8, note};
    case 49:  // crash
    case 51:  // ride
    case 52:  // chinese
    case 53:  // ride bell
    case 55:  // splash
    case 57:  // crash 2
    case 59:  // ride 2
      return DrumTarget{9, 60};
    case 42:  // closed hi-hat
    case 44:  // pedal hi-hat
    case 46:  // open hi-hat
    case 54:  // tambourine
    case 69:  // cabasa
    case 70:  // maracas
      return DrumTarget{10, 60};
    default:
      return std::nullopt;
  }
}

const char* drum_voice_name(int voice) {
  return kDrumNames[voice - kFirstDrumVoice];
}

bool bank_has(const std::vector<std::string>& bank, const std::string& name) {
  return in_bank(bank, name) != nullptr;
}

Chosen choose_melodic(const std::vector<std::string>& bank, const std::string& meta_name,
                      int program) {
  if (in_bank(bank, meta_name)) return {meta_name, "instrument name"};
  const int family = (program & 0x7F) / 8;
  const std::string why = "program " + std::to_string(program + 1) + " (" + kFamilies[family] + ")";
  // The program's own family: the instrument of the nearest program, the first in the bank's
  // order of equals; then the fallback families, from their first program on.
  const auto best_of = [&](int f, int target) -> const std::string* {
    const std::string* best = nullptr;
    int distance = 1000;
    for (const std::string& b : bank) {
      if (is_drum_name(b) || longest_stem(b).first == 0) continue;
      const int p = instrument_program(b);
      if (p / 8 == f && std::abs(p - target) < distance) {
        best = &b;
        distance = std::abs(p - target);
      }
    }
    return best;
  };
  if (const std::string* b = best_of(family, program)) return {*b, why};
  for (int f : kFallback[family]) {
    if (f < 0) continue;
    if (const std::string* b = best_of(f, f * 8)) return {*b, why + ", nearest family"};
  }
  Chosen chosen = default_instrument(bank);
  chosen.why = why + ": none in the bank, default";
  return chosen;
}

Chosen choose_drum(const std::vector<std::string>& bank, const std::string& meta_name, int voice) {
  if (in_bank(bank, meta_name) && names_drum(meta_name, voice)) {
    return {meta_name, "instrument name"};
  }
  for (const std::string& b : bank) {
    if (names_drum(b, voice)) return {b, drum_voice_name(voice)};
  }
  Chosen chosen = default_instrument(bank);
  chosen.why = std::string(drum_voice_name(voice)) + ": none in the bank, default";
  return chosen;
}

}  // namespace rol_midi
