// The song reader on a large song: 11 voices of up to 8,000 notes (32,000 bytes a note track,
// just below the 32,768-byte limit) with volume, pitch and instrument changes, loaded from drive
// C:, and every event taken by the next-event search. The search's cost per event does not grow
// with the song, and it allocates nothing: the "allocs" counter counts host allocations and the
// far heap's free bytes are checked around it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "music/music.h"
#include "notation/songtext.h"
#include "pc/machine.h"

namespace {

std::atomic<long> g_allocations{0};

namespace fs = std::filesystem;

fs::path song_dir(int notes) {
  fs::path dir = fs::temp_directory_path() / ("walkdemo_bench_music_" + std::to_string(::getpid()) +
                                              "_" + std::to_string(notes));
  if (fs::exists(dir / "BIG.ROL")) return dir;
  fs::create_directories(dir);
  songtext::RolSong song;
  song.ticks_per_beat = 8;
  for (int t = 0; t < 50; ++t) song.tempos.push_back({t * 300, 1.0 + t % 3 * 0.25});
  for (int v = 0; v < songtext::kVoices; ++v) {
    auto& voice = song.voices[static_cast<std::size_t>(v)];
    for (int n = 0; n < notes; ++n) {
      voice.notes.push_back({n % 8 == 7 ? 0 : 48 + (n * 7 + v) % 36, 1 + (n + v) % 3});
    }
    for (int k = 0; k < 100; ++k) {
      voice.volumes.push_back({k * 150, 0.5 + k % 5 * 0.1});
      voice.pitches.push_back({k * 150 + 3, 1.0});
    }
    for (int k = 0; k < 20; ++k) {
      songtext::RolInstrEvent e;
      e.time = k * 700;
      std::snprintf(e.name.data(), e.name.size(), "INSTR%d", k % 4);
      voice.instruments.push_back(e);
    }
  }
  std::string error;
  songtext::write_binary_file(dir / "BIG.ROL", songtext::write_rol(song), &error);
  return dir;
}

pc::MachineConfig config(int notes) {
  pc::MachineConfig c;
  c.drive_c = song_dir(notes);
  c.console_to_stdout = false;
  return c;
}

int load() {
  music::A_ROL_FILE_REC rol{};
  rol.ID = static_cast<std::int16_t>(pc::open("BIG.ROL", pc::O_RDONLY | pc::O_BINARY));
  const int loaded = music::A_load_file(&rol);
  pc::close(rol.ID);
  return loaded;
}

void release() {
  pc::farfree(music::A_recs[0].tempo_data);
  for (auto& e : music::A_recs) {
    pc::farfree(e.note_data);
    pc::farfree(e.instr_data);
    pc::farfree(e.vol_data);
    pc::farfree(e.pitch_data);
  }
  music::reset_a_read();
}

void BM_LoadSong(benchmark::State& state) {
  pc::Machine machine(config(static_cast<int>(state.range(0))));
  machine.run([&] {
    music::reset_music();
    for (auto _ : state) {
      if (load() != 1) state.SkipWithError("the song did not load");
      state.PauseTiming();
      release();
      state.ResumeTiming();
    }
  });
  const auto bytes = fs::file_size(song_dir(static_cast<int>(state.range(0))) / "BIG.ROL");
  state.SetBytesProcessed(static_cast<long>(state.iterations()) * static_cast<long>(bytes));
}
BENCHMARK(BM_LoadSong)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_TakeAllEvents(benchmark::State& state) {
  pc::Machine machine(config(static_cast<int>(state.range(0))));
  long events = 0;
  long allocations = 0;
  machine.run([&] {
    music::reset_music();
    if (load() != 1) {
      state.SkipWithError("the song did not load");
      return;
    }
    const unsigned long free_before = pc::farcoreleft();
    for (auto _ : state) {
      music::A_replay_sub(0);
      const long before = g_allocations.load();
      int voice = 0;
      void* buffer = nullptr;
      while (music::A_find_next_event(&voice, &buffer) != 0) ++events;
      allocations += g_allocations.load() - before;
      benchmark::DoNotOptimize(buffer);
    }
    if (pc::farcoreleft() != free_before) state.SkipWithError("the search used the far heap");
  });
  state.SetItemsProcessed(events);
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_TakeAllEvents)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting replacements of the global allocation functions (GCC cannot see that they pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
