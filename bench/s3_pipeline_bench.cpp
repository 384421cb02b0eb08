// The cost of the S3 request pipeline, measured side by side in one run:
//
// 1. Small GETs per second to a local endpoint that answers at once (the
//    scripted server's null endpoint): our client (executeMethod: URL, V4
//    signature, headers, pooled handle, pulled body, drained close) against
//    the same loop written on one raw libcurl easy handle. Rounds alternate
//    between the two; the CPU time of this process and of the server process
//    is reported per request, so that the limit is visible.
// 2. The streaming signer's throughput (64 KiB chunks, each hashed and
//    signed, framed into the body) against `openssl dgst -sha256` over the
//    same bytes in a file.
//
// Run by hand:  build/bench/dorvu_bench_s3_pipeline [--n 5000] [--rounds 5] [--size 1024] [--threads 1]
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "s3client/api.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"
#include "s3client/pkg/s3signer/streaming_signature_v4.h"
#include "s3client/utils.h"
#include "tests/fixtures/s3/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace dorvu;
using namespace dorvu::s3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double SelfCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double ProcCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t p = close + 2;
  while (p < s.size()) {
    size_t e = s.find(' ', p);
    fields.push_back(s.substr(p, e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  // Fields after the name start at "state" (3rd); utime and stime are the 14th and 15th.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Round {
  double rate = 0, self_cpu_us = 0, server_cpu_us = 0;
  int failures = 0;
};

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// Runs `loop` on `threads` threads, each for n / threads requests (counting
// its failures), and measures the round: requests a second and the CPU time
// a request of this process and of the server.
template <class Loop>
Round Measure(int n, int threads, pid_t server, const Loop& loop) {
  std::atomic<int> failures{0};
  double c0 = SelfCpu(), s0 = ProcCpu(server);
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) ts.emplace_back([&] { loop(n / threads, failures); });
  for (auto& t : ts) t.join();
  double wall = Seconds(Clock::now() - t0);
  int done = (n / threads) * threads;
  return Round{done / wall, (SelfCpu() - c0) * 1e6 / done, (ProcCpu(server) - s0) * 1e6 / done, failures.load()};
}

// The raw loop; with `sign`, each request is signed with the same V4 signer
// and carries the same headers as the pipeline's, so that only the
// pipeline's own machinery differs.
Round RawCurl(const std::string& url, int n, int threads, pid_t server, bool sign = false) {
  return Measure(n, threads, server, [&](int count, std::atomic<int>& failures) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    http::Request base;
    base.method = "GET";
    base.url = *http::ParseURL(url);
    for (int i = 0; i < count; ++i) {
      curl_slist* headers = nullptr;
      if (sign) {
        http::Request r = base;
        r.header.Set("User-Agent", "Vessa (linux; amd64) dorvu-s3/0.1.0");
        r.header.Set("X-Amz-Content-Sha256", "UNSIGNED-PAYLOAD");
        s3signer::SignV4(r, "varlo-bench", "varlo-bench-secret", "", "us-east-1");
        headers = curl_slist_append(headers, ("Host: " + r.url.host).c_str());
        for (const auto& [name, values] : r.header) {
          headers = curl_slist_append(headers, (name + ": " + values.front()).c_str());
        }
        headers = curl_slist_append(headers, "Accept:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
      }
      long code = 0;
      if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
          code != 200) {
        ++failures;
      }
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
      curl_slist_free_all(headers);
    }
    curl_easy_cleanup(h);
  });
}

Round Pipeline(Client& client, const std::string& object, int n, int threads, pid_t server) {
  return Measure(n, threads, server, [&](int count, std::atomic<int>& failures) {
    for (int i = 0; i < count; ++i) {
      requestMetadata md;
      md.bucketName = "bench";
      md.objectName = object;
      md.bucketLocation = "us-east-1";
      Result<http::Response> r = client.executeMethod(context::Background(), "GET", std::move(md));
      if (!r.ok() || r->status_code != 200) {
        ++failures;
        if (r.ok()) closeResponse(*r);
        continue;
      }
      closeResponse(*r);
    }
  });
}

void BenchParts(Client& client, const std::string& object);
int g_only = -1;  // --only 0|1|2: run one of the three GET loops alone (for profiling)

void BenchGets(int n, int rounds, long size, int threads) {
  fixtures::ScriptedServerOptions so;
  so.null_endpoint = true;
  std::unique_ptr<fixtures::ScriptedServer> server = fixtures::ScriptedServer::Start(so);
  if (!server) {
    std::fprintf(stderr, "cannot start the scripted server\n");
    return;
  }
  const std::string object = "o/" + std::to_string(size);
  const std::string url = "http://" + server->Endpoint() + "/bench/" + object;
  Result<std::shared_ptr<Client>> client = NewV4(server->Endpoint(), "varlo-bench", "varlo-bench-secret", false);
  if (!client.ok()) return;
  // Warm both up (connection, first-use costs).
  Pipeline(**client, object, 100, threads, server->pid());
  RawCurl(url, 100, threads, server->pid());
  std::vector<double> rate[3], cpu[3], srv[3];
  int failures = 0;
  const char* names[3] = {"pipeline", "raw libcurl, signed", "raw libcurl, unsigned"};
  if (g_only >= 0) {
    Round one = g_only == 0 ? Pipeline(**client, object, n, threads, server->pid())
                            : RawCurl(url, n, threads, server->pid(), g_only == 1);
    std::printf("%s: %.0f/s, %.1f us client CPU per request\n", g_only == 0 ? "pipeline" : "raw", one.rate, one.self_cpu_us);
    return;
  }
  for (int r = 0; r < rounds; ++r) {
    Round got[3] = {Pipeline(**client, object, n, threads, server->pid()),
                    RawCurl(url, n, threads, server->pid(), true), RawCurl(url, n, threads, server->pid(), false)};
    std::printf("round %d:", r + 1);
    for (int k = 0; k < 3; ++k) {
      rate[k].push_back(got[k].rate);
      cpu[k].push_back(got[k].self_cpu_us);
      srv[k].push_back(got[k].server_cpu_us);
      failures += got[k].failures;
      std::printf("  %s %.0f/s (%.1f us, server %.1f us)", names[k], got[k].rate, got[k].self_cpu_us,
                  got[k].server_cpu_us);
    }
    std::printf("\n");
  }
  std::printf("\nGET of %ld bytes, %d requests x %d rounds, %d thread(s), failures %d\n", size, n, rounds, threads,
              failures);
  std::printf("| median | %s | %s | %s |\n|---|---|---|---|\n", names[0], names[1], names[2]);
  std::printf("| requests per second | %.0f | %.0f | %.0f |\n", Median(rate[0]), Median(rate[1]), Median(rate[2]));
  std::printf("| client CPU per request | %.1f us | %.1f us | %.1f us |\n", Median(cpu[0]), Median(cpu[1]),
              Median(cpu[2]));
  std::printf("| server CPU per request | %.1f us | %.1f us | %.1f us |\n", Median(srv[0]), Median(srv[1]),
              Median(srv[2]));
  std::printf("ratio pipeline / raw signed: %.2f; pipeline / raw unsigned: %.2f\n\n", Median(rate[0]) / Median(rate[1]),
              Median(rate[0]) / Median(rate[2]));
  BenchParts(**client, object);
}

// Where the client's own time goes: building and signing one request, alone.
void BenchParts(Client& client, const std::string& object) {
  const int n = 20000;
  requestMetadata md;
  md.bucketName = "bench";
  md.objectName = object;
  md.bucketLocation = "us-east-1";
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    Result<http::Request> r = client.newRequest("GET", md);
    if (!r.ok()) return;
  }
  double build = Seconds(Clock::now() - t0) * 1e6 / n;
  http::Request base;
  base.method = "GET";
  base.url = *http::ParseURL("http://127.0.0.1:9000/bench/" + object);
  auto t1 = Clock::now();
  for (int i = 0; i < n; ++i) {
    http::Request r = base;
    r.header.Set("X-Amz-Content-Sha256", "UNSIGNED-PAYLOAD");
    s3signer::SignV4(r, "varlo-bench", "varlo-bench-secret", "", "us-east-1");
  }
  double sign = Seconds(Clock::now() - t1) * 1e6 / n;
  std::printf("newRequest (URL, headers, V4 signature): %.1f us; of which SignV4 alone: %.1f us\n\n", build, sign);
}

void BenchSigner(int64_t bytes, int rounds) {
  std::string data(static_cast<size_t>(bytes), '\0');
  uint64_t x = 88172645463325252ull;
  for (size_t i = 0; i < data.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>(x);
  }
  std::string path = std::filesystem::temp_directory_path() / ("dorvu-signer-bench-" + std::to_string(getpid()));
  {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::vector<double> ours, theirs;
  std::vector<char> buf(256 * 1024);
  for (int r = 0; r < rounds; ++r) {
    auto src = std::make_shared<io::BytesReader>(data);  // copied outside the timed part
    auto t0 = Clock::now();
    s3signer::StreamingReader reader("varlo-bench", "varlo-bench-secret", "us-east-1", bytes,
                                     std::chrono::system_clock::now(), io::NopCloser(src));
    int64_t out = 0;
    for (;;) {
      io::ReadResult rr = reader.Read(buf.data(), buf.size());
      out += static_cast<int64_t>(rr.n);
      if (rr.err) break;
    }
    double a = Seconds(Clock::now() - t0);
    auto t1 = Clock::now();
    std::string cmd = "openssl dgst -sha256 " + path + " > /dev/null";
    int rc = std::system(cmd.c_str());
    double b = Seconds(Clock::now() - t1);
    if (rc != 0 || out != s3signer::getStreamLength(bytes)) std::printf("round %d: failed (rc %d)\n", r + 1, rc);
    ours.push_back(bytes / a / 1e6);
    theirs.push_back(bytes / b / 1e6);
    std::printf("round %d: streaming signer %.0f MB/s, openssl dgst -sha256 %.0f MB/s\n", r + 1, ours.back(),
                theirs.back());
  }
  std::filesystem::remove(path);
  std::printf("\nstreaming signer over %lld MiB: median %.0f MB/s; openssl dgst -sha256: median %.0f MB/s; ratio %.2f\n",
              static_cast<long long>(bytes >> 20), Median(ours), Median(theirs), Median(ours) / Median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  int n = 5000, rounds = 5, threads = 1;
  long size = 1024;
  int64_t signer_mib = 512;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--n") n = std::atoi(argv[i + 1]);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--size") size = std::atol(argv[i + 1]);
    if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--signer-mib") signer_mib = std::atoll(argv[i + 1]);
    if (a == "--only") g_only = std::atoi(argv[i + 1]);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  BenchGets(n, rounds, size, threads);
  BenchSigner(signer_mib << 20, rounds);
  return 0;
}
