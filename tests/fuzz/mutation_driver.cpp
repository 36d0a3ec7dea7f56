// A bounded stand-in for libFuzzer, so that the targets run in every CI build without clang:
// replays the saved inputs of the folders it is given (crashes found earlier), then mutates the
// target's seeds from a fixed random seed, so every run tries the same inputs in the same order,
// until a number of runs or a time budget is spent. An input that crashes, breaks a property of
// the target or runs past the per-input time limit is written to fuzz-failure.bin in the working
// folder and the program aborts. The time limit counts the processor time the input takes, so a
// busy machine does not make a slow input of a quick one.
//
// usage: fuzz_<target> [--runs N] [--seconds S] [--seed N] [--max-len N] [--timeout S] [FOLDER...]
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace pebblenook::fuzz {
namespace {

const char* current_data = nullptr;
size_t current_size = 0;

// Async-signal-safe: open and write only.
void save_current_input() {
  int fd = ::open("fuzz-failure.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < current_size) {
    ssize_t n = ::write(fd, current_data + done, current_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void on_fatal_signal(int sig) {
  static const char kSaved[] = "fuzz: the failing input is in fuzz-failure.bin\n";
  static const char kSlow[] = "fuzz: an input took more processor time than its limit\n";
  if (sig == SIGPROF) (void)::write(2, kSlow, sizeof kSlow - 1);
  save_current_input();
  (void)::write(2, kSaved, sizeof kSaved - 1);
  ::signal(sig == SIGPROF ? SIGABRT : sig, SIG_DFL);
  ::raise(sig == SIGPROF ? SIGABRT : sig);
}

void run_one(const std::string& input, unsigned timeout_s) {
  current_data = input.data();
  current_size = input.size();
  itimerval limit{};
  limit.it_value.tv_sec = timeout_s;
  ::setitimer(ITIMER_PROF, &limit, nullptr);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  limit.it_value.tv_sec = 0;
  ::setitimer(ITIMER_PROF, &limit, nullptr);
}

std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng, size_t max_len) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  static const uint64_t kInteresting[] = {0,      1,      0x7f,       0x80,       0xff,       0x7fff,
                                          0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 0xffffffffffffffffull};
  const int edits = 1 + static_cast<int>(pick(8));
  for (int e = 0; e < edits; ++e) {
    const size_t at = pick(s.size() + 1);
    switch (pick(9)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // set a byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 2:  // insert random bytes
        for (size_t i = 0, n = 1 + pick(8); i < n; ++i)
          s.insert(s.begin() + static_cast<long>(at), static_cast<char>(rng()));
        break;
      case 3:  // delete a range
        s.erase(at, 1 + pick(16));
        break;
      case 4:  // repeat a range
        if (!s.empty()) {
          size_t from = pick(s.size());
          std::string piece = s.substr(from, 1 + pick(64));
          for (size_t i = 0, n = 1 + pick(4); i < n; ++i) s.insert(at, piece);
        }
        break;
      case 5: {  // splice in a piece of another input
        const std::string& other = corpus[pick(corpus.size())];
        if (!other.empty()) s.insert(at, other.substr(pick(other.size()), 1 + pick(128)));
        break;
      }
      case 6: {  // an interesting value, little or big endian
        uint64_t v = kInteresting[pick(std::size(kInteresting))];
        size_t width = size_t{1} << pick(4);
        bool big = rng() & 1;
        for (size_t i = 0; i < width && at + i < s.size(); ++i)
          s[at + i] = static_cast<char>(v >> (8 * (big ? width - 1 - i : i)));
        break;
      }
      case 7:  // cut
        s.resize(at);
        break;
      default:  // a byte that means something in text formats
        s.insert(at, 1, "<>\"'=,|\n\r:; &#\0\xff"[pick(16)]);
        break;
    }
  }
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

long long option(int argc, char** argv, const char* name, long long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoll(argv[i + 1]);
  return fallback;
}

}  // namespace

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", what);
  std::abort();
}

}  // namespace pebblenook::fuzz

int main(int argc, char** argv) {
  using namespace pebblenook::fuzz;
  const long long runs = option(argc, argv, "--runs", 20000);
  const long long seconds = option(argc, argv, "--seconds", 30);
  const auto seed = static_cast<uint64_t>(option(argc, argv, "--seed", 20261217));
  const auto max_len = static_cast<size_t>(option(argc, argv, "--max-len", 65536));
  const auto timeout = static_cast<unsigned>(option(argc, argv, "--timeout", 10));
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPROF}) ::signal(sig, on_fatal_signal);

  std::vector<std::string> corpus = seeds();
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      ++i;
      continue;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      run_one(bytes.str(), timeout);
      corpus.push_back(bytes.str());
      ++replayed;
    }
  }
  for (const std::string& s : corpus) run_one(s, timeout);

  std::mt19937_64 rng(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long long done = 0;
  for (; done < runs && std::chrono::steady_clock::now() < end; ++done) {
    std::string input = mutate(corpus[rng() % corpus.size()], corpus, rng, max_len);
    run_one(input, timeout);
    // Now and then an input joins the corpus, so mutations can build on mutations.
    if (rng() % 64 == 0 && corpus.size() < 512) corpus.push_back(std::move(input));
  }
  std::printf("fuzz: %zu saved inputs replayed, %lld mutated inputs run\n", replayed, done);
  return 0;
}
