#pragma once
// TZlib: compresses or decompresses the whole of one stream into another as a
// zlib (RFC 1950) stream, 4,096 bytes at a time, with progress and a final
// status reported through two optional events. The server compresses the
// client program it hands out and the all-stock report; the client inflates
// that report.

#include <zlib.h>

#include <functional>
#include <string>

#include "platform/stream.h"

class TZlib {
 public:
  static constexpr int kAborted = -7;
  static constexpr size_t kStepSize = 4096;

  using ProgressEvent = std::function<void(TZlib* sender, unsigned percent)>;
  using MessageEvent = std::function<void(TZlib* sender, const std::string& text, int code)>;

  TZlib();
  virtual ~TZlib() = default;
  TZlib(const TZlib&) = delete;
  TZlib& operator=(const TZlib&) = delete;

  // Both return 0 on success, kAborted when aborted, else the zlib error code.
  // The output is positioned at its start afterwards.
  int Compress(varnel::TStream* input, varnel::TStream* output, int level);
  int Decompress(varnel::TStream* input, varnel::TStream* output);

  // Stops the current run at its next step (an event handler may call it).
  void SetAbort(bool flag);

  ProgressEvent OnProgress;
  MessageEvent OnMessage;

 protected:
  virtual void DoProgress(unsigned percent);
  virtual void DoMessage(const std::string& text, int code);

 private:
  enum class Direction { Deflate, Inflate };
  int run(Direction direction, varnel::TStream* input, varnel::TStream* output, int level);
  bool fill();   // false at the end of the input
  size_t drain();  // bytes written to the output
  int step(Direction direction, int flush);
  unsigned progressPercent() const;

  z_stream stream;
  varnel::TStream* input = nullptr;   // borrowed for one run only
  varnel::TStream* output = nullptr;  // borrowed for one run only
  uint64_t size = 0;                  // input size at the start of the run
  int result = 0;                     // last zlib result, then the run's result
  unsigned char inBuffer[kStepSize];
  unsigned char outBuffer[kStepSize];
  bool aborted = false;
};
