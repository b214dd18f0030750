// The envelope generator: one operator's update for one sample, and the bookkeeping that lets
// the sample loop visit only the operators whose envelope can change in that sample.
#include <algorithm>

#include "fm/chip.h"

namespace fm {
namespace {

constexpr int kSilentLevel = 504;  // from here on an operator is silent (top 6 level bits set)
constexpr int kMaxLevel = 511;
constexpr int kInstantRate = 60;  // attack rates 60..63 reach full level at key-on

}  // namespace

int Chip::register_rate(const Slot& s) const {
  switch (s.stage) {
    case Stage::kAttack:
      return s.ar;
    case Stage::kDecay:
      return s.dr;
    case Stage::kSustain:
      return s.egt ? 0 : s.rr;
    default:
      return s.rr;
  }
}

// One sample of one operator's envelope, after that sample's output was formed from the old
// level. `steps` is the step size per rate for this sample's clock state.
void Chip::envelope_update(int slot, const std::uint8_t* steps) {
  Slot& e = slots_[slot];
  const bool key_on = e.key && e.stage == Stage::kRelease;
  const int reg_rate = key_on ? e.ar : register_rate(e);
  const int rate = reg_rate == 0 ? kNoRate : std::min(63, 4 * reg_rate + e.ks);
  const int step = steps[rate];
  const int level = e.level;
  const bool silent = level >= kSilentLevel;

  int base = level;
  if (key_on && reg_rate != 0 && rate >= kInstantRate) base = 0;
  if (e.stage != Stage::kAttack && !key_on && silent) base = kMaxLevel;

  int add = 0;
  switch (e.stage) {
    case Stage::kAttack:
      if (level == 0) {
        e.stage = Stage::kDecay;
      } else if (e.key && step > 0 && rate < kInstantRate) {
        add = ~level >> (4 - step);  // negative: an exponential approach to 0
      }
      break;
    case Stage::kDecay:
      if ((level >> 4) == e.sl) {
        e.stage = Stage::kSustain;
        break;
      }
      [[fallthrough]];
    default:
      if (!silent && !key_on && step > 0) add = 1 << (step - 1);
      break;
  }
  e.level = static_cast<std::int16_t>((base + add) & kMaxLevel);

  if (key_on) {
    e.stage = Stage::kAttack;
    Operator& o = op(slot);
    o.phase = o.step;  // cleared, then advanced as every sample
  }
  if (!e.key) e.stage = Stage::kRelease;
  refresh(slot);
}

void Chip::refresh_atten(int slot) {
  const Slot& e = slots_[slot];
  Operator& o = op(slot);
  const int sum = e.level + e.base_atten + (e.am ? trem_ : 0);
  o.atten = static_cast<std::uint32_t>(std::min(kSilentAtten, 8 * sum));
  // A silent operator adds nothing to the mix, unless attacking or about to be keyed on.
  const bool key_on = e.key && e.stage == Stage::kRelease;
  const bool gated = e.level >= kSilentLevel && e.stage != Stage::kAttack && !key_on;
  o.audible = gated ? 0 : -1;
}

// Recomputes the output attenuation and files the slot under the sample classes in which its
// envelope can change: every sample (dirty, fast rates), or only on odd samples whose clock
// state matches its rate class, or never.
void Chip::refresh(int slot) {
  refresh_atten(slot);
  Slot& e = slots_[slot];
  const std::uint32_t bit = 1u << slot;
  eg_dirty_ &= ~bit;
  eg_fast_ &= ~bit;
  if (e.group >= 0) eg_class_[e.group] &= ~bit;
  e.group = -1;

  const bool attack = e.stage == Stage::kAttack;
  const bool release = e.stage == Stage::kRelease;
  // Transitions that happen whatever the step size: key on or off, the end of the attack and
  // of the decay, the jump from the silent zone to full silence.
  const bool dirty = e.key == release || (attack && e.level == 0) ||
                     (e.stage == Stage::kDecay && (e.level >> 4) == e.sl) ||
                     (!attack && e.level >= kSilentLevel && e.level != kMaxLevel);
  if (dirty) eg_dirty_ |= bit;

  const int reg_rate = register_rate(e);
  const int rate = reg_rate == 0 ? kNoRate : std::min(63, 4 * reg_rate + e.ks);
  e.rate = static_cast<std::uint8_t>(rate);
  const bool frozen =
      rate == kNoRate || (!attack && e.level >= kSilentLevel) || (attack && rate >= kInstantRate);
  if (frozen) return;
  if (rate >= 48) {
    eg_fast_ |= bit;
  } else {
    e.group = static_cast<std::int8_t>((rate >> 2) + 2);
    eg_class_[e.group] |= bit;
  }
}

}  // namespace fm
