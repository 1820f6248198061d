#include "compress/compress.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "compress/codec.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace ovix::compress {

namespace {

using Buffer = std::unique_ptr<char[]>;

Buffer allocate(std::size_t size) { return Buffer(new (std::nothrow) char[size]); }

// One chunk of input and the member made of it. Chunks are made once and
// used again for the chunks that follow, so memory stays the same however
// long the input is.
struct Chunk {
  Buffer input;
  std::size_t inputSize = 0;
  std::uint32_t crc = 0;
  Buffer member;
  std::size_t memberSize = 0;
  std::uint64_t sequence = 0;
  Status status;
  bool done = false;
};

// What each compressing thread has of its own: the library's state, and
// room to decode a member again.
struct Worker {
  Codec codec;
  Buffer check;
};

// What every chunk is made with.
struct Plan {
  const Origin& origin;
  int level;
  std::size_t chunkSize;
  std::size_t memberCapacity;
};

// How compress() fails of its own: the library's state or a buffer could
// not be had (outOfMemoryCode()), or a member did not decode to its input
// (dataErrorCode()).
Status failed(ErrorCode code) { return {code, "compress"}; }

Status makeWorker(const Plan& plan, Worker& worker) {
  worker.codec = Codec::create(plan.level);
  worker.check = allocate(plan.chunkSize);
  return worker.codec.isOpen() && worker.check != nullptr ? Status()
                                                          : failed(platform::outOfMemoryCode());
}

Status makeChunk(const Plan& plan, Chunk& chunk) {
  chunk.input = allocate(plan.chunkSize);
  chunk.member = allocate(plan.memberCapacity);
  return chunk.input != nullptr && chunk.member != nullptr ? Status()
                                                           : failed(platform::outOfMemoryCode());
}

// Compresses the chunk into its member, then decodes the member and
// compares what it gives with the chunk.
Status pack(const Plan& plan, Worker& worker, Chunk& chunk) {
  const std::span<const char> input(chunk.input.get(), chunk.inputSize);
  chunk.crc = crc32(0, input);
  chunk.memberSize = encodeMember(worker.codec, plan.level, input, chunk.crc,
                                  chunk.sequence == 0 ? &plan.origin : nullptr,
                                  {chunk.member.get(), plan.memberCapacity});
  if (chunk.memberSize == 0) return failed(platform::dataErrorCode());
  Decoded decoded;
  if (!decodeMember(worker.codec, {chunk.member.get(), chunk.memberSize},
                    {worker.check.get(), plan.chunkSize}, decoded)
           .ok() ||
      decoded.consumed != chunk.memberSize || decoded.produced != chunk.inputSize ||
      std::memcmp(worker.check.get(), chunk.input.get(), chunk.inputSize) != 0) {
    return failed(platform::dataErrorCode());
  }
  return {};
}

// Counts a member that went to the sink.
void count(const Chunk& chunk, Tally& tally) {
  tally.inputCrc = crc32Combine(tally.inputCrc, chunk.crc, chunk.inputSize);
  tally.inputSize += chunk.inputSize;
  tally.outputCrc = crc32(tally.outputCrc, {chunk.member.get(), chunk.memberSize});
  tally.outputSize += chunk.memberSize;
}

// Everything on the calling thread, one chunk after the other.
Status compressHere(const Source& source, const Sink& sink, const Plan& plan, Tally& tally) {
  Worker worker;
  Chunk chunk;
  if (Status status = makeWorker(plan, worker); !status.ok()) return status;
  if (Status status = makeChunk(plan, chunk); !status.ok()) return status;
  for (bool ended = false; !ended; ++chunk.sequence) {
    if (Status status = readFull(source, {chunk.input.get(), plan.chunkSize}, chunk.inputSize);
        !status.ok()) {
      return status;
    }
    ended = chunk.inputSize < plan.chunkSize;
    // An input that ends with a full chunk needs no empty member after it;
    // an empty input still needs its one member.
    if (chunk.inputSize == 0 && chunk.sequence > 0) break;
    if (Status status = pack(plan, worker, chunk); !status.ok()) return status;
    if (Status status = sink({chunk.member.get(), chunk.memberSize}); !status.ok()) return status;
    count(chunk, tally);
  }
  return {};
}

// The threads that compress, and the queue of chunks read and waiting for
// them. The calling thread fills chunks and queues them in order, and
// hands the members to the sink in the same order as each is done.
class Pipeline {
 public:
  Pipeline(const Plan& plan, std::vector<Worker>& workers) : plan_(plan) {
    threads_.reserve(workers.size());
    for (Worker& worker : workers) {
      platform::Thread thread = platform::Thread::start([this, &worker] { work(worker); }).value;
      if (!thread.isStarted()) break;         // no more threads to be had: those running will do
      threads_.push_back(std::move(thread));  // room reserved: cannot throw
    }
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    waiting_.notify_all();
    for (platform::Thread& thread : threads_) thread.join();
  }

  [[nodiscard]] std::size_t threads() const { return threads_.size(); }

  void submit(Chunk& chunk) {
    {
      const std::lock_guard lock(mutex_);
      chunk.done = false;
      queue_.push_back(&chunk);
    }
    waiting_.notify_one();
  }

  // Waits until the chunk is compressed; returns how that went.
  Status await(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&chunk] { return chunk.done; });
    return std::move(chunk.status);
  }

 private:
  void work(Worker& worker) {
    std::unique_lock lock(mutex_);
    while (true) {
      waiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Chunk& chunk = *queue_.front();
      queue_.pop_front();
      lock.unlock();
      Status status;
      try {
        status = pack(plan_, worker, chunk);
      } catch (const std::bad_alloc&) {
        status = failed(platform::outOfMemoryCode());
      }
      lock.lock();
      chunk.status = std::move(status);
      chunk.done = true;
      finished_.notify_all();
    }
  }

  const Plan& plan_;
  std::mutex mutex_;
  std::condition_variable waiting_;   // a chunk was queued, or the end
  std::condition_variable finished_;  // a chunk was compressed
  std::deque<Chunk*> queue_;
  bool stopping_ = false;
  std::vector<platform::Thread> threads_;  // last: the threads see everything above made
};

Status compressInParallel(const Source& source, const Sink& sink, const Plan& plan,
                          unsigned threads, unsigned spare, Tally& tally) {
  std::vector<Worker> workers(threads);
  for (Worker& worker : workers) {
    if (Status status = makeWorker(plan, worker); !status.ok()) return status;
  }
  // One chunk per thread being compressed; the spare ones are being read,
  // waiting for a thread, or done and waiting for those before them.
  std::vector<Chunk> chunks(threads + std::max(spare, 2U));
  for (Chunk& chunk : chunks) {
    if (Status status = makeChunk(plan, chunk); !status.ok()) return status;
  }
  Pipeline pipeline(plan, workers);
  if (pipeline.threads() == 0) return compressHere(source, sink, plan, tally);

  std::vector<Chunk*> idle;
  idle.reserve(chunks.size());
  for (Chunk& chunk : chunks) idle.push_back(&chunk);
  // Chunks in flight by sequence number, at slot sequence % size.
  std::vector<Chunk*> inFlight(chunks.size(), nullptr);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  bool ended = false;
  while (true) {
    // Keep the threads fed: read as long as a chunk is idle, write only
    // when none is.
    if (!ended && !idle.empty()) {
      Chunk& chunk = *idle.back();
      if (Status status = readFull(source, {chunk.input.get(), plan.chunkSize}, chunk.inputSize);
          !status.ok()) {
        return status;
      }
      ended = chunk.inputSize < plan.chunkSize;
      if (chunk.inputSize == 0 && read > 0) continue;
      idle.pop_back();
      chunk.sequence = read;
      inFlight[static_cast<std::size_t>(read++ % inFlight.size())] = &chunk;
      pipeline.submit(chunk);
      continue;
    }
    if (written == read) return {};
    Chunk& chunk = *inFlight[static_cast<std::size_t>(written % inFlight.size())];
    if (Status status = pipeline.await(chunk); !status.ok()) return status;
    if (Status status = sink({chunk.member.get(), chunk.memberSize}); !status.ok()) return status;
    count(chunk, tally);
    ++written;
    idle.push_back(&chunk);
  }
}

}  // namespace

Status compress(const Source& source, const Sink& sink, const Origin& origin,
                const Settings& settings, Tally& tally) {
  tally = Tally{};
  const std::size_t chunkSize = settings.chunkSize == 0 ? kChunkSize : settings.chunkSize;
  const Codec sizing = Codec::create(settings.level);
  if (!sizing.isOpen()) return failed(platform::outOfMemoryCode());
  const Plan plan{origin, settings.level, chunkSize, memberBound(sizing, chunkSize, &origin)};
  unsigned threads = settings.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
  if (threads == 1) return compressHere(source, sink, plan, tally);
  return compressInParallel(source, sink, plan, threads,
                            settings.spareChunks == 0 ? kSpareChunks : settings.spareChunks, tally);
}

Source readFrom(platform::DataFile& file, std::uint64_t limit) {
  return [&file, limit, offset = std::uint64_t{0}](std::span<char> buffer,
                                                   std::size_t& got) mutable {
    const std::uint64_t left = limit - offset;
    const std::size_t ask = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    Status status = file.readAt(offset, buffer.data(), ask, got);
    offset += got;
    return status;
  };
}

Sink writeTo(platform::DataFile& file) {
  return [&file](std::span<const char> bytes) { return file.write(bytes.data(), bytes.size()); };
}

Status checkWritten(platform::DataFile& file, const Tally& tally) {
  // Where the cached pages stay, the bytes come from the cache: still the
  // bytes the file holds, only not proven to be on the device.
  (void)file.dropCachedPages();
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const Buffer buffer = allocate(kPiece);
  if (buffer == nullptr) return {platform::outOfMemoryCode(), "check"};
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  while (true) {
    std::size_t got = 0;
    if (Status status = file.readAt(size, buffer.get(), kPiece, got); !status.ok()) return status;
    if (got == 0) break;
    crc = crc32(crc, {buffer.get(), got});
    size += got;
  }
  return size == tally.outputSize && crc == tally.outputCrc
             ? Status()
             : Status(platform::dataErrorCode(), "check");
}

}  // namespace ovix::compress
