// The selection results' event-stream decoding, measured side by side in
// one run against zlib's crc32 over the same bytes: a 256 MiB stream of
// "Records" messages (64 KiB payloads, the size servers use) followed by
// "End", held in memory and read through SelectResults in 1 MiB reads. The
// decoder checks two CRCs per message and reads each payload straight from
// the body into the caller's buffer (one copy), so crc32 over the stream,
// and one copy plus crc32, bound its cost from below. Rounds alternate between the two; each figure is
// MiB of stream per second of this process's CPU, bound by this one thread.
//
// Run by hand:  build/bench/dorvu_bench_s3_select [--mib 256] [--payload 65536] [--rounds 5]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "s3client/select.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace dorvu;
using namespace dorvu::s3;

void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

uint32_t crcOf(const char* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

void appendMessage(std::string& out, const std::string& type, std::string_view payload) {
  std::string block;
  for (auto [name, value] : {std::pair<std::string, std::string>{":message-type", "event"}, {":event-type", type},
                             {":content-type", "application/octet-stream"}}) {
    block.push_back(static_cast<char>(name.size()));
    block += name;
    block.push_back(7);
    block.push_back(static_cast<char>(value.size() >> 8));
    block.push_back(static_cast<char>(value.size() & 0xff));
    block += value;
  }
  size_t start = out.size();
  put32(out, static_cast<uint32_t>(16 + block.size() + payload.size()));
  put32(out, static_cast<uint32_t>(block.size()));
  put32(out, crcOf(out.data() + start, 8));
  out += block;
  out += payload;
  put32(out, crcOf(out.data() + start, out.size() - start));
}

// A body over the prepared stream, without a copy of it.
class ViewBody final : public io::ReadCloser {
 public:
  explicit ViewBody(std::string_view data) : data_(data) {}
  io::ReadResult Read(char* buf, size_t len) override {
    size_t n = std::min(len, data_.size());
    std::memcpy(buf, data_.data(), n);
    data_.remove_prefix(n);
    return {n, data_.empty() ? Eof() : Error()};
  }
  Error Close() override { return Error(); }

 private:
  std::string_view data_;
};

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 256, payloadSize = 64 * 1024;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--payload") payloadSize = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  std::string payload(payloadSize, '\0');
  for (size_t i = 0; i < payload.size(); i++) payload[i] = static_cast<char>("0123456789,\n"[i % 12]);
  std::string stream;
  stream.reserve(mib * (1 << 20) + (1 << 20));
  while (stream.size() < mib * (1 << 20)) appendMessage(stream, "Records", payload);
  appendMessage(stream, "End", "");
  const double streamMiB = static_cast<double>(stream.size()) / (1 << 20);

  std::vector<double> decodeRates, crcRates, copyRates;
  std::vector<char> buf(1 << 20);
  uint64_t sink = 0;
  for (int r = 0; r < rounds; r++) {
    http::Response resp;
    resp.status_code = 200;
    resp.body = std::make_shared<ViewBody>(stream);
    SelectResults results(std::move(resp));
    double t0 = cpuSeconds();
    size_t got = 0;
    for (;;) {
      io::ReadResult rr = results.Read(buf.data(), buf.size());
      got += rr.n;
      if (rr.err) {
        if (!IsEof(rr.err)) {
          std::fprintf(stderr, "decode failed: %s\n", rr.err.Message().c_str());
          return 1;
        }
        break;
      }
    }
    double t1 = cpuSeconds();
    decodeRates.push_back(streamMiB / (t1 - t0));
    sink += got;

    t0 = cpuSeconds();
    sink += crcOf(stream.data(), stream.size());
    t1 = cpuSeconds();
    crcRates.push_back(streamMiB / (t1 - t0));

    // The floor of any decoder that hands bytes out of a body stream: one
    // copy of each 64 KiB block into a buffer, and crc32 over it.
    t0 = cpuSeconds();
    uint32_t sum = 0;
    for (size_t at = 0; at < stream.size(); at += payloadSize) {
      size_t n = std::min(payloadSize, stream.size() - at);
      std::memcpy(buf.data(), stream.data() + at, n);
      sum = static_cast<uint32_t>(crc32(sum, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n)));
    }
    sink += sum;
    t1 = cpuSeconds();
    copyRates.push_back(streamMiB / (t1 - t0));
  }
  std::sort(decodeRates.begin(), decodeRates.end());
  std::sort(crcRates.begin(), crcRates.end());
  std::sort(copyRates.begin(), copyRates.end());
  double d = decodeRates[decodeRates.size() / 2], c = crcRates[crcRates.size() / 2],
         k = copyRates[copyRates.size() / 2];
  std::printf("stream %.1f MiB, payload %zu bytes, %d rounds (median)\n", streamMiB, payloadSize, rounds);
  std::printf("event-stream decode   %8.1f MiB/s\n", d);
  std::printf("zlib crc32            %8.1f MiB/s\n", c);
  std::printf("copy + zlib crc32     %8.1f MiB/s\n", k);
  std::printf("ratio decode / crc32  %8.2f\n", d / c);
  std::printf("ratio decode / copy + crc32  %8.2f\n", d / k);
  return sink == 0 ? 2 : 0;
}
