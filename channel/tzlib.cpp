/*
 * Compresses or decompresses one whole stream into another, in 4,096-byte steps. run() prepares
 * zlib for either direction and sends input through fill(), step() and drain() until the input
 * ends, then finishes the stream. Between steps it pumps messages and reports progress, so an
 * event handler may call SetAbort. The input and output are borrowed only for the run, and the
 * output is rewound to its start when the run returns.
 */
#include "channel/tzlib.h"

#include <cstring>

#include "platform/message_pump.h"

// Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocators; run() zeroes
// the stream again before each run.
TZlib::TZlib() { std::memset(&stream, 0, sizeof stream); }

int TZlib::Compress(varnel::TStream* in, varnel::TStream* out, int level) {
  return run(Direction::Deflate, in, out, level);
}

int TZlib::Decompress(varnel::TStream* in, varnel::TStream* out) {
  return run(Direction::Inflate, in, out, 0);
}

void TZlib::SetAbort(bool flag) {
  // Only a change of state counts; run() clears the flag on entry, so an abort set before a run
  // has no effect on that run.
  if (flag == aborted) return;
  aborted = flag;
  if (flag) result = kAborted;
}

void TZlib::DoProgress(unsigned percent) {
  if (OnProgress) OnProgress(this, percent);
}

void TZlib::DoMessage(const std::string& text, int code) {
  if (OnMessage) OnMessage(this, text, code);
}

bool TZlib::fill() {
  // Lets event handlers, SetAbort among them, run between steps.
  varnel::pumpMessages();
  // New input is read only once zlib has used all of the previous block; otherwise the rest of
  // that block is fed again.
  if (stream.avail_in == 0) {
    stream.next_in = inBuffer;
    stream.avail_in = static_cast<uInt>(input->Read(inBuffer, kStepSize));
  }
  return stream.avail_in != 0;
}

size_t TZlib::drain() {
  varnel::pumpMessages();
  // Example: avail_out 1,096 after a step means 3,000 bytes were produced; the window is then
  // rewound to the full 4,096.
  size_t produced = kStepSize - stream.avail_out;
  if (produced) output->WriteBuffer(outBuffer, produced);
  stream.next_out = outBuffer;
  stream.avail_out = kStepSize;
  return produced;
}

int TZlib::step(Direction direction, int flush) {
  return direction == Direction::Deflate ? deflate(&stream, flush) : inflate(&stream, flush);
}

unsigned TZlib::progressPercent() const {
  if (size == 0) return 100;
  uint64_t consumed = stream.total_in;
  // Example: size 5,000 and 2,500 bytes consumed gives 2,500*100/5,000 = 50.
  if (size < 10000001) return static_cast<unsigned>(consumed * 100 / size);
  // Example: size 20,000,000 and 10,000,000 consumed gives 10,000,000 / 200,000 = 50.
  return static_cast<unsigned>(consumed / (size / 100));
}

int TZlib::run(Direction direction, varnel::TStream* in, varnel::TStream* out, int level) {
  in->SetPosition(0);
  out->SetPosition(0);
  input = in;
  output = out;
  size = in->Size();
  result = 0;
  aborted = false;
  std::memset(&stream, 0, sizeof stream);
  stream.next_out = outBuffer;
  stream.avail_out = kStepSize;

  // zlib checks the version text and structure size against its own build;
  // the macros pass the real ones for this platform.
  result = direction == Direction::Deflate ? deflateInit(&stream, level) : inflateInit(&stream);
  if (result != Z_OK) {
    // Nothing was started, so no End call is needed; the output is still rewound as the header
    // promises.
    input = output = nullptr;
    DoMessage("Zlib Error", result);
    out->SetPosition(0);
    return result;
  }

  while (!aborted) {
    if (!fill()) break;
    result = step(direction, Z_NO_FLUSH);
    drain();
    // Any result other than Z_OK ends feeding, Z_STREAM_END from inflate included; that case skips
    // the finishing loop.
    if (result != Z_OK) break;
    DoProgress(progressPercent());
  }
  // A stream that already ended needs no finishing; a deflate stream always does.
  while (!aborted && result == Z_OK) {
    result = step(direction, Z_FINISH);
    size_t written = drain();
    // inflate answers Z_BUF_ERROR to a finish that filled the window but has
    // more to give; that is not an error while output still flows.
    if (result == Z_BUF_ERROR && written > 0) {
      result = Z_OK;
      continue;
    }
    // Nothing more came out, so finishing is complete.
    if (written == 0) break;
  }
  DoProgress(progressPercent());
  if (direction == Direction::Deflate) {
    deflateEnd(&stream);
  } else {
    inflateEnd(&stream);
  }

  int status;
  if (aborted) {
    DoMessage("User Abort", kAborted);
    status = kAborted;
  } else if (result == Z_OK || result == Z_STREAM_END) {
    DoMessage("Success", 0);
    // A finished stream is reported as 0, not as Z_STREAM_END.
    result = status = 0;
  } else {
    DoMessage("Zlib Error", result);
    status = result;
  }
  input = output = nullptr;
  out->SetPosition(0);
  return status;
}
