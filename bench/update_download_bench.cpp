// What downloading a release package costs in resident memory: a package of a given size, or an
// endless body, served from loopback, through the updater's download into a file (the default) or,
// for comparison, through a plain HTTP call that keeps the body in memory as downloads once did.
// pebblenook-bench update-download [--mb N | --endless] [--limit-mb L] [--in-memory] [--dir FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "update/updater.h"
#include "web/http_client.h"

namespace pebblenook::bench {
namespace {

// Signs a made-up package, serves it from a thread on loopback, downloads it once by the chosen
// path and prints the bytes received, the outcome and the peak memory before and after. The signer
// and the server repeat the same piece the same number of times, which is why the signature and
// checksum fit the bytes sent when the body has an end. The sodium library must be initialised
// before the piece or the keys are made. A failed download is a result here: its error text is
// printed as the outcome and the exit code stays 0.
constexpr size_t kPiece = 1 << 20;

// One pseudo-random mebibyte, repeated: the package's bytes are made as they are sent, never held.
std::string piece() {
  std::string bytes(kPiece, '\0');
  // The generator reads exactly 32 seed bytes, the length of this literal without its terminator;
  // a shorter one would be read past its end. The same seed gives the same bytes on every run.
  randombytes_buf_deterministic(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                                reinterpret_cast<const unsigned char*>("pebblenook update bench seed 32b"));
  return bytes;
}

std::string b64(const unsigned char* data, size_t size) {
  // The encoded length counts a terminating NUL, which the resize below cuts off: the 42 bytes of
  // the key line need 57 characters here and leave 56.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// A key pair and a prehashed minisign signature over `pieces` copies of the piece.
struct Signed {
  // The first two are whole minisign texts, comment lines included; the checksum is 64 lowercase
  // hex digits.
  std::string public_key, signature, sha256;
};

Signed sign(const std::string& bytes, uint64_t pieces, const std::string& version) {
  // The same eight id bytes go into the key and the signature, since minisign uses them to match
  // one to the other.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  crypto_sign_keypair(pk, sk);
  crypto_generichash_state blake;
  // Unkeyed BLAKE2b with a 64-byte result; the size given here has to be the one asked for in the
  // final call.
  crypto_generichash_init(&blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  // Both hashes are fed piece by piece, so signing 130 MiB needs no more memory than signing one
  // and doesn't inflate the peak measured later.
  for (uint64_t i = 0; i < pieces; ++i) {
    crypto_generichash_update(&blake, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  unsigned char hash[crypto_generichash_BYTES_MAX], digest[crypto_hash_sha256_BYTES];
  crypto_generichash_final(&blake, hash, sizeof hash);
  crypto_hash_sha256_final(&sha, digest);
  unsigned char sig[64];
  // What gets signed is the 64-byte hash, not the package, which is what the ED mark on the
  // signature line says; the public key carries Ed in either case.
  crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
  // This exact text is signed again below and printed after "trusted comment: ", so the two must
  // stay identical.
  const std::string trusted = "timestamp:1\tversion:" + version;
  std::vector<unsigned char> line{'E', 'D'}, key{'E', 'd'}, global_message(sig, sig + 64);
  line.insert(line.end(), id, id + 8);
  line.insert(line.end(), sig, sig + 64);
  key.insert(key.end(), id, id + 8);
  key.insert(key.end(), pk, pk + 32);
  global_message.insert(global_message.end(), trusted.begin(), trusted.end());
  unsigned char global[64];
  // The second signature covers the first one followed by the trusted comment, tying the comment
  // to this package.
  crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
  static const char* hex = "0123456789abcdef";
  std::string sha_hex;
  // High half of the byte first: 0xA7 becomes "a7".
  for (unsigned char b : digest) sha_hex += {hex[b >> 4], hex[b & 15]};
  return {"untrusted comment: bench key\n" + b64(key.data(), key.size()) + "\n",
          "untrusted comment: bench\n" + b64(line.data(), line.size()) + "\ntrusted comment: " + trusted + "\n" +
              b64(global, 64) + "\n",
          sha_hex};
}

// Answers every connection with the package (Content-Length when it has an end), then closes.
class PackageServer {
 public:
  // Keeps a reference to the bytes, so the caller's string must outlive the server. The socket
  // already listens when the thread starts, so a client may connect before accept is reached and
  // simply waits in the queue.
  PackageServer(const std::string& bytes, uint64_t pieces, bool endless) : bytes_(bytes), pieces_(pieces) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    // The address was bound with port 0, which lets the system pick a free port; asking for the
    // name afterwards tells which.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Takes one connection and ends after answering it; the request is read once and its content
    // ignored.
    thread_ = std::thread([this, endless] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)::read(client, request, sizeof request);
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      // Without a length the body ends only when the connection closes, so in endless mode it is
      // the client that has to stop.
      if (!endless) head += "Content-Length: " + std::to_string(pieces_ * bytes_.size()) + "\r\n";
      head += "\r\n";
      bool open = send_all(client, head);
      // An endless body goes on until a send fails, which is how the client hanging up ends the
      // thread.
      for (uint64_t i = 0; open && (endless || i < pieces_); ++i) open = send_all(client, bytes_);
      ::close(client);
    });
  }
  ~PackageServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The shutdown above wakes an accept that is still waiting, so this join returns even if no
    // client ever came. A thread still joinable when destroyed would terminate the process.
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/package.tar.gz"; }

 private:
  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // A send may take only part of the data, so the loop continues with the rest. MSG_NOSIGNAL
      // turns a closed connection into an error return; otherwise SIGPIPE would kill the
      // benchmark.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& bytes_;
  uint64_t pieces_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

int run(const std::vector<std::string>& args) {
  // A return of 1 only means it was initialised already, so just negative values count as failure.
  if (sodium_init() < 0) return 1;
  const bool endless = std::find(args.begin(), args.end(), "--endless") != args.end();
  const bool in_memory = std::find(args.begin(), args.end(), "--in-memory") != args.end();
  const uint64_t pieces = static_cast<uint64_t>(option_int(args, "--mb", 130));
  // Mebibytes to bytes: 1024 << 20 is 1073741824. The package size needs no such step, as one
  // piece is one mebibyte.
  const uint64_t limit = static_cast<uint64_t>(option_int(args, "--limit-mb", 1024)) << 20;
  std::string dir = std::filesystem::temp_directory_path() / "pebblenook-update-bench";
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dir") dir = args[i + 1];
  std::filesystem::create_directories(dir);

  const std::string bytes = piece();
  const Signed release = sign(bytes, pieces, "99.0.0");
  // Read after signing, so the cost of the piece and the hashing is already included; a peak never
  // falls, and what the final reading adds came later.
  const double before = peak_rss_mb();
  PackageServer server(bytes, pieces, endless);
  web::HttpClient client(web::HttpClientConfig{"bench", std::chrono::minutes(10), 3}, web::system_resolver(),
                         web::direct_connector());
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "ok";
  uint64_t received = 0;
  if (in_memory) {
    web::HttpRequest request;
    request.url = server.url();
    request.body_limit = limit;
    auto response = client.send(request);
    if (!response)
      outcome = response.error();
    else
      received = response->body.size();
  } else {
    ManifestUpdaterConfig config{"", release.public_key, "0.9.1", false, 1 << 20, limit};
    ManifestUpdater updater(config, client);
    UpdateDescriptor update{"99.0.0", "", server.url(), release.signature, release.sha256};
    const std::string file = dir + "/update-package.download";
    // The callback adds up chunks as they arrive, so a download that fails midway still reports
    // what it received. The in-memory path sets the figure only on success and otherwise leaves 0.
    auto downloaded = updater.download(update, file, [&](uint64_t chunk, uint64_t) { received += chunk; });
    if (!downloaded) outcome = downloaded.error();
    // Removing a file that isn't there is no error, so this also works after a download that left
    // none.
    std::filesystem::remove(file);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "{\"bench\":\"update-download\",\"body\":\"%s\",\"path\":\"%s\",\"received_mb\":%.1f,\"limit_mb\":%llu,"
      "\"outcome\":\"%s\",\"seconds\":%.2f,\"peak_rss_mb_before\":%.1f,\"peak_rss_mb\":%.1f}\n",
      endless ? "endless" : (std::to_string(pieces) + " MiB").c_str(), in_memory ? "in-memory" : "file",
      static_cast<double>(received) / (1 << 20), static_cast<unsigned long long>(limit >> 20), outcome.c_str(), seconds,
      before, peak_rss_mb());
  return 0;
}

Registration registration("update-download", run);

}  // namespace
}  // namespace pebblenook::bench
