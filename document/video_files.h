// Video files through FFmpeg's libraries (libavformat, libavcodec,
// libswscale): frames decoded one at a time into the layer set's 32-bit
// pictures, and a whole clip rendered frame by frame into a new file.
//
// A frame becomes a picture as a still does (picture_io.h): bytes blue,
// green, red and 0xFF, a frame with transparency laid onto white. YUV is
// turned into RGB, and back, with the stream's own matrix and range
// (BT.601, BT.709, ...; limited or full); a stream that does not say is
// taken as BT.601 (the matrix FFmpeg itself takes then) and as limited
// range unless its pixel format is a full-range one, and is written back
// the same way. Decoders are asked to stop at damage rather than hide it.
// Every failure is a PictureError with a one-line message.
//
// FFmpeg is reached through the video module (video_module.h): every
// function here but the name checks (IsVideoName, IsVideoOutputName,
// IsFramePattern, PatternName) and FrameSizeMismatch loads it on the first call, and throws
// PictureError ("video support is not installed: ...") when it cannot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/picture_files.h"
#include "imageops/image.h"

namespace document {

// Whether the name's extension is one of a video file animefx reads
// (mp4, mkv, mov, webm, avi, m4v, ...), and one it writes (mp4, mkv, mov,
// webm).
bool IsVideoName(const FilePath& path);
bool IsVideoOutputName(const FilePath& path);

// How the rendered frames are encoded.
struct VideoEncoding {
  std::string codec;       // an FFmpeg encoder's name; empty for the container's usual one
  std::optional<int> crf;  // the encoder's constant-quality level
  std::int64_t bit_rate = 0;  // bits a second; 0 for the encoder's own choice
  std::string pix_fmt = "yuv420p";
};

// The names of the video encoders this FFmpeg has, sorted.
std::vector<std::string> VideoEncoderNames();

// The encoder a container gets without --video-codec: libx264 for mp4, mkv
// and mov when FFmpeg has it (else mpeg4), libvpx-vp9 for webm.
std::string DefaultVideoCodec(const FilePath& output);

// Why `encoding` cannot write `output`, with `option` naming the choices
// in words ("--video-codec"), or an empty string when it can: an encoder
// that is not there (the message names those that are), a pixel format
// the encoder does not take, a level of quality the encoder has no option
// for, a container that cannot hold the codec.
std::string VideoEncodingProblem(const VideoEncoding& encoding, const FilePath& output);

// Frames [first, end) of a clip, counted from 0 in presentation order.
struct FrameRange {
  std::int64_t first = 0;
  std::int64_t end = INT64_MAX;
};

// A time stamp: value · num / den seconds.
struct TimeStamp {
  std::int64_t value = 0;
  int num = 0;
  int den = 1;
};

// Decodes the frames of a clip's video stream in order.
class VideoReader {
 public:
  // Opens the file and its video stream. Throws PictureError.
  explicit VideoReader(const FilePath& path);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  int Width() const;
  int Height() const;
  // Frames the container announces, or an estimate from its duration and
  // frame rate; 0 when it says neither.
  std::int64_t AnnouncedFrames() const;

  // The next frame into `frame` (its memory reused when the size agrees);
  // false after the last. Throws PictureError naming the frame and FFmpeg's
  // reason when the stream is damaged.
  bool Read(imageops::Image& frame);
  // The last frame read: its number (from 0) and time stamp.
  std::int64_t FrameNumber() const;
  TimeStamp Time() const;

  // The decoding's state, for this module's own use.
  struct State;
  State& Inner() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// A numbered file name: one %d or %0Nd (N up to 3 digits) in its last
// component ("frames/%05d.png"), "%%" for a '%' itself.
bool IsFramePattern(const FilePath& path);

// What is said of frame `number` of a sequence, the picture file `file`,
// when it is `width` x `height` pixels and the first frame is not.
std::string FrameSizeMismatch(const FilePath& file, std::int64_t number, int width, int height, int first_width,
                              int first_height);
// The pattern's name of frame `number`.
FilePath PatternName(const FilePath& pattern, std::int64_t number);

// The frame count a segment keeps in its container's tags, for `animefx
// join` to check that it is whole.
inline constexpr const char* kFrameCountTag = "ANIMEFX_FRAMES";

// The frames of a clip's video stream: as its container announces them
// (mp4, mov), else counted packet by packet without decoding. Throws
// PictureError.
std::int64_t CountVideoFrames(const FilePath& path);

// The frames of a clip's video stream as its packets tell them, read
// without decoding: each frame's time in presentation order and which
// frames a decoder can start from (key frames).
struct VideoFrameIndex {
  std::vector<std::int64_t> times;  // frame n's time stamp, in the stream's time base, ascending
  std::vector<std::int64_t> keys;   // the key frames' numbers, ascending
  // Whether a frame can be found by its time: every packet has a time of
  // its own and at least one is a key frame.
  bool usable = false;

  std::int64_t Frames() const { return static_cast<std::int64_t>(times.size()); }
  // The last key frame at or before frame `n`; -1 when there is none.
  std::int64_t KeyAtOrBefore(std::int64_t n) const;
};

// Reads every packet of the clip's video stream (packets flagged to be
// discarded left out). Throws PictureError when the file cannot be read to
// its end.
VideoFrameIndex IndexVideoFrames(const FilePath& path);

// What a render of a clip does.
struct VideoJob {
  FilePath input;                     // a video file, or
  std::vector<FilePath> input_frames;  // picture files, one a frame, at frame_rate
  struct {
    int num = 25, den = 1;
  } frame_rate;
  FilePath output;             // a video file, or with output_pattern a numbered name
  bool output_pattern = false;
  std::int64_t start_number = 1;  // the number of frame 0 in output's pattern
  QByteArray picture_format;      // the pictures' format for output_pattern
  FrameRange frames;              // the frames rendered (numbers from 0)
  // The clip's frames when the caller has indexed them; else they are
  // indexed when the frames start past frame 0.
  const VideoFrameIndex* index = nullptr;
  std::map<std::string, std::string> tags;  // written in the video's container
  VideoEncoding encoding;
  // Copies the audio and subtitle streams packet by packet.
  bool copy_other_streams = true;
  // The picture each frame becomes: `source` is the decoded frame, `number`
  // its number from 0. The result must keep the frame's size.
  std::function<const imageops::Image&(const imageops::Image& source, std::int64_t number)> render;
  // Called after each frame written: frames done, frames in all (0 when not
  // known).
  std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// Renders the selected frames of job.input into a new file job.output
// (through a temporary file beside it, replacing the target only once
// complete, as ReplaceFile does): frame rate and time stamps kept (a
// variable rate too), the stream's colour description and rotation kept,
// and with copy_other_streams the audio and subtitle streams copied
// untouched. A selection that starts past frame 0 is decoded from the last
// key frame at or before its first frame (found by job.index) when the
// container can seek and no other stream is copied, else from frame 0;
// the frames before it are decoded, not rendered. An empty selection
// decodes nothing. A selection that ends beyond the clip fails. To a pattern, each frame is
// written as its own picture file (picture_io.h's WritePicture) under the
// number start_number + its number. Returns the number of frames written.
// Throws PictureError.
std::int64_t RenderVideo(const VideoJob& job);

// Puts segments end to end in a new file by copying their packets (no
// new encoding): each segment's time stamps are moved on so that it starts
// where the one before ends, and with audio_from set, that file's audio and
// subtitle streams are copied in. Every segment is checked first: one that
// is missing or unreadable, has no frame count (kFrameCountTag), has another
// count of frames than that, or another video than the first, is refused,
// and all those are named in one message. Written as RenderVideo writes.
// Returns the number of frames. Throws PictureError.
std::int64_t JoinVideo(const std::vector<FilePath>& segments, const FilePath& output, const FilePath& audio_from);

}  // namespace document
