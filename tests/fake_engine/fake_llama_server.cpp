// A stand-in for llama-server in tests, installed under that name. It does what its control file
// (control.json beside the program, read at start and again for every request) says, and writes
// down what it was started with (start-<pid>.json beside the program) and every chat request
// (requests.jsonl).
//
// control.json keys, all optional:
//   "exit_code": N          exit at once with this code
//   "grandchild": true      start a child that sleeps for good, its pid in grandchild-<pid>.txt
//   "healthy_after": K      /health answers 503 to the first K probes, then 200
//   "never_healthy": true   /health always answers 503
//   "status": N             chat requests get this status
//   "body": "..."           chat requests get this body (default: a fixed answer)
//   "huge": true            chat requests get a body of 11 MiB
//   "deep": N               chat requests get a body of N "[" (within the 10 MiB limit)
//   "hold": "path"          chat requests wait until this file exists
//   "fail_if_contains": "s" only chat requests whose body contains s get the "fail" answer;
//   "fail": {...}            it has the keys "status", "body", "raw_body" (hex bytes), "huge",
//                           "deep", "hold" and "die" (the engine exits at once), as above
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

std::string g_dir;
std::mutex g_log_mu;
std::atomic<int> g_probes{0};

nlohmann::json control() {
  std::ifstream in(g_dir + "/control.json");
  if (!in) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(in);
  } catch (...) {
    return nlohmann::json::object();
  }
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void answer(int fd, int status, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) +
                     " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + body);
}

void serve(int fd) {
  std::string data;
  char buf[65536];
  size_t head_end = std::string::npos;
  size_t length = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string lower = data.substr(0, head_end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) length = std::strtoul(lower.c_str() + cl + 15, nullptr, 10);
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + 4 + length) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::string body = data.substr(head_end + 4, length);
  std::string target = head.substr(head.find(' ') + 1);
  target = target.substr(0, target.find(' '));
  std::string authorization;
  if (size_t a = head.find("\r\nAuthorization: "); a != std::string::npos) {
    size_t end = head.find("\r\n", a + 2);
    authorization = head.substr(a + 17, end == std::string::npos ? std::string::npos : end - a - 17);
  }
  nlohmann::json c = control();
  if (target == "/health") {
    int probe = ++g_probes;
    bool healthy = !c.value("never_healthy", false) && probe > c.value("healthy_after", 0);
    answer(fd, healthy ? 200 : 503, healthy ? "{\"status\":\"ok\"}" : "{\"error\":\"loading\"}");
  } else if (target == "/v1/chat/completions") {
    {
      std::lock_guard lock(g_log_mu);
      std::ofstream log(g_dir + "/requests.jsonl", std::ios::app);
      log << nlohmann::json{{"pid", ::getpid()}, {"authorization", authorization}, {"body", body}}.dump() << "\n";
    }
    const char* key = std::getenv("LLAMA_API_KEY");
    if (c.contains("fail_if_contains") && body.find(c["fail_if_contains"].get<std::string>()) != std::string::npos)
      c = c.value("fail", nlohmann::json::object());
    if (c.value("die", false)) std::_Exit(3);
    if (!key || authorization != std::string("Bearer ") + key) {
      answer(fd, 401, "{\"error\":\"invalid api key\"}");
    } else {
      if (c.contains("hold")) {
        std::string hold = c["hold"];
        while (!file_exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::string reply =
          c.value("body", std::string(R"({"choices":[{"message":{"role":"assistant","content":"A cat on a mat."}}]})"));
      if (c.contains("raw_body")) {
        std::string hex = c["raw_body"];
        reply.clear();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
          reply.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      if (c.contains("deep")) reply = std::string(c["deep"].get<size_t>(), '[');
      if (c.value("huge", false))
        reply = R"({"choices":[{"message":{"content":")" + std::string(11 << 20, 'a') + "\"}}]}";
      answer(fd, c.value("status", 200), reply);
    }
  } else {
    answer(fd, 404, "{}");
  }
  ::close(fd);
}

void record_start(int argc, char** argv) {
  nlohmann::json record;
  record["pid"] = ::getpid();
  record["ppid"] = ::getppid();
  std::vector<std::string> args(argv + 1, argv + argc);
  record["args"] = args;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  record["env"] = env;
  std::vector<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(d);
    while (dirent* entry = ::readdir(d)) {
      if (entry->d_name[0] == '.') continue;
      int fd = std::atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(d);
  }
  record["fds"] = fds;
  errno = 0;
  record["nice"] = ::getpriority(PRIO_PROCESS, 0);
  char cwd[PATH_MAX];
  record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  std::string path = g_dir + "/start-" + std::to_string(::getpid()) + ".json";
  std::ofstream(path + ".tmp") << record.dump();
  std::rename((path + ".tmp").c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 90;
  self[n] = '\0';
  g_dir = self;
  g_dir = g_dir.substr(0, g_dir.rfind('/'));
  record_start(argc, argv);
  std::fprintf(stderr, "fake engine starting\n");
  nlohmann::json c = control();
  if (c.contains("exit_code")) return c["exit_code"].get<int>();
  if (c.value("grandchild", false)) {
    pid_t child = ::fork();
    if (child == 0) {
      for (;;) ::pause();
    }
    std::ofstream(g_dir + "/grandchild-" + std::to_string(::getpid()) + ".txt") << child;
  }

  int port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) {
    std::perror("listen");
    return 91;
  }
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
