// The driver's functions: the number in SI at interrupt 65h. The argument words lie at ES:BX,
// ES:BX+2, ... in the order given; "n/d" is a time or fraction in two words, numerator first,
// a time in beats from the song's start. The result comes back in AX.
#pragma once

#include <cstdint>

namespace driver {

inline constexpr int kInterrupt = 0x65;  // the vector install() sets to the driver's entry

// | Function       | SI | Argument words                            | Result         |
// |----------------|----|-------------------------------------------|----------------|
// | initialise     |  0 | -                                         | 1              |
// | release        |  1 | -                                         | 1              |
// | set_time       |  2 | num, den                                  | 1              |
// | play           |  3 | 1 play, 0 stop                            | 1              |
// | status         |  4 | -                                         | 1 busy, 0 idle |
// | halt           |  5 | -                                         | 1              |
// | set_mode       |  6 | 1 percussive, 0 melodic                   | 1              |
// | volume         |  8 | vol, den, num, den                        | 0 when full, 1 |
// | tempo          |  9 | bpm, num, den                             | 0 when full, 1 |
// | transpose      | 10 | semitones (signed)                        | 1              |
// | select_voice   | 12 | voice                                     | 0 no such, 1   |
// | note           | 14 | pitch, dur num, dur den, adv num, adv den | 0 when full, 1 |
// | timbre         | 16 | off, seg (of 28 words), num, den          | 0 when full, 1 |
// | bend           | 17 | whole, num, den, time num, time den       | 0 when full, 1 |
// | ticks_per_beat | 18 | ticks per beat                            | 1              |
// | key_off        | 20 | voice                                     | 0 no such, 1   |
// | wave_select    | 23 | 1 on, 0 off                               | 1              |
//
// Any other number returns 0 and changes nothing. Note, volume, timbre and bend go to the
// voice select_voice chose last; a note's pitch counts semitones from middle C.
enum class Function : std::uint16_t {
  initialise = 0,       // chip cleared, queues empty, stopped, defaults; the selected voice kept
  release = 1,          // stop everything and detach, ready for the memory to be released
  set_time = 2,         // the song position; the count follows
  play = 3,             // the song clock runs only while playing
  status = 4,           // events queued or a note's advance not yet reached
  halt = 5,             // stop, key off, empty the queues; everything else kept
  set_mode = 6,         // percussive: voices 0-5 melodic, 6-10 drums; melodic: voices 0-8
  volume = 8,           // relative volume vol/den from time num/den
  tempo = 9,            // beats per minute from time num/den; below 1 counts as 1
  transpose = 10,       // every note by that many semitones
  select_voice = 12,    // the voice of volume, note, timbre and bend
  note = 14,            // sounds dur beats; the voice's next event starts adv beats later
  timbre = 16,          // from time num/den; the 28 words are copied when the call is made
  bend = 17,            // whole + num/den semitones from the time given
  ticks_per_beat = 18,  // sets the counts per beat of the running count
  key_off = 20,         // that voice, now; nothing else changes
  wave_select = 23,     // the chip's waveform selection (register 01h, bit 5)
};

}  // namespace driver
