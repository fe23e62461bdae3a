/*
 * Pulls an AVI movie apart and decodes it step by step, giving the caller one picture or one piece
 * of sound per call to Next. A successful open builds a State holding the byte source, the
 * demuxer, up to two decoders and the converters. Next empties the video decoder, then the audio
 * decoder, and reads another packet only when neither has more to give. Each decoded frame goes
 * through ConvertVideo or ConvertAudio, which fix its format and its time. Both decoders share one
 * packet and one frame, so a frame must be converted and released before the next is received.
 */
#include "platform/dshow/dshowreader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dshow
{
namespace
{
constexpr int kIoBufferSize = 32768;
// A picture stamped this much later than the one before it is taken as
// corrupt and shown one frame later instead.
constexpr double kMaxTimeJump = 10.0;
// Sound rates taken, and the most sound one decoded piece may become.
constexpr int kMinAudioRate = 1000;
constexpr int kMaxAudioRate = 384000;
// Counted per channel: 441000 samples, ten seconds of output.
constexpr int kMaxAudioChunk = kAudioRate * 10;

void QuietLog()
{
    // The log level is global to the process, so it is set once however many readers are opened.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Where the container's bytes come from.
struct Input
{
    // Needed because State destroys the source through a pointer to this base.
    virtual ~Input() = default;
    // Returns the bytes delivered, at most size, or a negative FFmpeg error code.
    virtual int Read(std::uint8_t* buffer, int size) = 0;
    // Besides the three usual origins, whence may be AVSEEK_SIZE, which asks for the total size.
    // Failure is -1.
    virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
};

class FileInput final : public Input
{
public:
    // Takes over the open file and closes it on destruction.
    explicit FileInput(std::FILE* file) : file_(file) {}
    ~FileInput() override { std::fclose(file_); }
    int Read(std::uint8_t* buffer, int size) override
    {
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file_);
        // Zero has to become AVERROR_EOF, since FFmpeg does not take a plain 0 as the end. A short
        // read is passed on as it is.
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    std::int64_t Seek(std::int64_t offset, int whence) override
    {
        // A size query must not move the reading position, so the position is saved, the end
        // measured and the position put back.
        if (whence == AVSEEK_SIZE)
        {
            const long here = std::ftell(file_);
            if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
            const long size = std::ftell(file_);
            std::fseek(file_, here, SEEK_SET);
            return size;
        }
        const int origin = whence == SEEK_CUR ? SEEK_CUR : whence == SEEK_END ? SEEK_END : SEEK_SET;
        if (std::fseek(file_, static_cast<long>(offset), origin) != 0) return -1;
        return std::ftell(file_);
    }

private:
    std::FILE* file_;
};

class MemoryInput final : public Input
{
public:
    // Keeps only the pointer, not a copy, so the caller's block must outlive the reader.
    MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int Read(std::uint8_t* buffer, int size) override
    {
        // Also covers an empty source, so a null pointer with size 0 never reaches memcpy.
        if (pos_ >= size_) return AVERROR_EOF;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), size_ - pos_);
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    std::int64_t Seek(std::int64_t offset, int whence) override
    {
        const auto size = static_cast<std::int64_t>(size_);
        if (whence == AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<std::int64_t>(pos_);
        else if (whence == SEEK_END)
            base = size;
        else if (whence != SEEK_SET)
            return -1;
        // Checked before adding, so the sum cannot overflow: base lies in 0..size and offset in
        // -size..size.
        if (offset > size || offset < -size) return -1;
        const std::int64_t target = base + offset;
        // The end itself is a valid position; the next Read there reports the end. With size 100
        // and position 40, a relative move of -50 gives -10 and is refused, leaving the position
        // at 40.
        if (target < 0 || target > size) return -1;
        pos_ = static_cast<std::size_t>(target);
        return target;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// FFmpeg calls back with the pointer given to avio_alloc_context, which is State's Input.
int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    return static_cast<Input*>(opaque)->Read(buffer, size);
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence)
{
    // AVSEEK_FORCE is a flag mixed into whence; it is masked off so that the sources can compare
    // whence with plain values.
    return static_cast<Input*>(opaque)->Seek(offset, whence & ~AVSEEK_FORCE);
}

// Callers may pass no string. The void result lets failures be written as one return with a comma
// and false.
void SetError(std::string* error, const char* text)
{
    if (error != nullptr) *error = text;
}
} // namespace

// Everything belonging to one opened movie. A half-finished Open leaves some members null, and the
// destructor copes with that.
struct MovieReader::State
{
    // The I/O context holds a bare pointer to this. Members are destroyed after the destructor's
    // body, so the source outlives the demuxer and the I/O context.
    std::unique_ptr<Input> input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> scratch; // converted picture with padded rows
    SwrContext* resampler = nullptr;
    // The resampler's input format, to notice a change.
    int swrRate = 0;
    int swrFormat = -1;
    int swrChannels = 0;
    bool videoPending = false; // the decoder may hold pictures
    bool audioPending = false;
    bool videoDone = true;
    bool audioDone = true;
    bool endOfInput = false;
    bool readError = false;
    double frameDuration = 1.0 / 25.0;
    // Negative means no picture has been delivered since opening or rewinding.
    double lastVideoTime = -1.0;
    std::int64_t audioSamples = 0; // output samples delivered so far

    // The demuxer is closed before the I/O context it reads through. FFmpeg's free functions
    // accept null here, so any stage of a failed Open can be cleaned up.
    ~State()
    {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        if (io != nullptr)
        {
            // Freed through the context, because FFmpeg may have replaced the buffer that Open
            // allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool Open(std::unique_ptr<Input> in, const ReaderLimits& limits, std::string* error);
    AVCodecContext* OpenDecoder(int index, const ReaderLimits& limits);
    bool ConvertVideo(VideoFrame& out, const ReaderLimits& limits);
    bool ConvertAudio(AudioChunk& out);
    void ResetTimes()
    {
        lastVideoTime = -1.0;
        audioSamples = 0;
    }
};

// Returns an opened decoder owned by the caller, or null on any failure; Open then treats the
// stream as absent.
AVCodecContext* MovieReader::State::OpenDecoder(int index, const ReaderLimits& limits)
{
    if (index < 0) return nullptr;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (ctx == nullptr) return nullptr;
    if (avcodec_parameters_to_context(ctx, par) < 0)
    {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // At least one, since FFmpeg reads 0 as a request to choose the thread count itself.
    ctx->thread_count = std::max(1, limits.decoderThreads);
    // Tells the decoder in which unit the packets' time stamps are counted.
    ctx->pkt_timebase = format->streams[index]->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

bool MovieReader::State::Open(std::unique_ptr<Input> in, const ReaderLimits& limits,
                              std::string* error)
{
    QuietLog();
    // Stored first, so every later failure still releases the source with the State.
    input = std::move(in);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return SetError(error, "out of memory"), false;
    io = avio_alloc_context(buffer, kIoBufferSize, 0, input.get(), ReadPacket, nullptr, SeekInput);
    if (io == nullptr)
    {
        // Without a context nothing owns the buffer yet, so it must be freed here; afterwards the
        // destructor does it.
        av_free(buffer);
        return SetError(error, "out of memory"), false;
    }
    format = avformat_alloc_context();
    if (format == nullptr) return SetError(error, "out of memory"), false;
    format->pb = io;
    // Keeps avformat_close_input from closing the I/O context, which State frees itself.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = 1 << 20;
    format->max_analyze_duration = AV_TIME_BASE;
    // Naming the AVI demuxer stops FFmpeg from guessing another format from the data.
    if (avformat_open_input(&format, nullptr, av_find_input_format("avi"), nullptr) < 0)
    {
        format = nullptr; // freed by the failed open
        return SetError(error, "not an AVI file"), false;
    }
    // The AVI headers name every stream's codec, size and rate; the decoders
    // learn the rest from the data, so the streams are not probed further.

    videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex >= 0)
    {
        // An oversized or empty picture only drops the video; the sound can still be opened.
        const AVCodecParameters* par = format->streams[videoIndex]->codecpar;
        if (par->width <= 0 || par->height <= 0 || par->width > limits.maxWidth ||
            par->height > limits.maxHeight)
            videoIndex = -1;
    }
    audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    video = OpenDecoder(videoIndex, limits);
    // With -1 no packet can match the stream in Next.
    if (video == nullptr) videoIndex = -1;
    audio = OpenDecoder(audioIndex, limits);
    if (audio == nullptr) audioIndex = -1;
    if (video == nullptr && audio == nullptr)
        return SetError(error, "no stream that can be decoded"), false;
    videoDone = video == nullptr;
    audioDone = audio == nullptr;

    if (video != nullptr)
    {
        const AVStream* st = format->streams[videoIndex];
        // Tries the average rate, then the base rate, then the inverse of the time base, taking
        // the first that is positive.
        AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = av_inv_q(st->time_base);
        if (rate.num > 0 && rate.den > 0)
        {
            const double d = av_q2d(av_inv_q(rate));
            // A rate of 25/1 gives 0.04 s. Lengths outside 1 ms to 1 s are ignored and the default
            // of 0.04 stays.
            if (d >= 0.001 && d <= 1.0) frameDuration = d;
        }
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return SetError(error, "out of memory"), false;
    return true;
}

// False means the picture is dropped and Next goes on; out may already have been changed.
bool MovieReader::State::ConvertVideo(VideoFrame& out, const ReaderLimits& limits)
{
    const int w = frame->width;
    const int h = frame->height;
    // Checked again for each picture, because a stream can change size after the headers.
    if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight) return false;
    // Reuses the converter while size and format stay the same and replaces it otherwise. Input
    // and output sizes are equal, so only the pixel format changes.
    scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                  AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return false;
    // The converters write whole blocks of pixels, past the end of a row
    // whose width is not a multiple of the block: they write into a padded
    // picture, whose rows are then copied out.
    const int stride = ((w + 31) / 32) * 32 * 4;
    // For w = 100 the stride is 128 pixels, 512 bytes, where the picture needs 400. Two spare rows
    // take writes past the last one.
    scratch.resize(std::size_t(stride) * (h + 2));
    std::uint8_t* dst[4] = {scratch.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler, frame->data, frame->linesize, 0, h, dst, strides) != h) return false;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
    {
        const std::uint8_t* row = scratch.data() + std::size_t(y) * stride;
        std::uint32_t* to = out.pixels.data() + std::size_t(y) * w;
        // The bytes lie as blue, green, red, alpha. 0x10, 0x20, 0x30 become 0xff302010; the
        // source's alpha is replaced by full opacity.
        for (int x = 0; x < w; ++x)
            to[x] = 0xff000000u | (std::uint32_t(row[4 * x + 2]) << 16) |
                    (std::uint32_t(row[4 * x + 1]) << 8) | row[4 * x];
    }

    // Times from the stream's start, never going back and never leaping.
    const AVStream* st = format->streams[videoIndex];
    // The guess for a picture without a stamp: one frame after the last, or 0 for the first.
    double t = lastVideoTime < 0.0 ? 0.0 : lastVideoTime + frameDuration;
    const std::int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
    {
        const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // With a time base of 1/25 and a start of 10, stamp 60 gives 2.0 s.
        const double stamped = static_cast<double>(pts - start) * av_q2d(st->time_base);
        if (std::isfinite(stamped)) t = stamped;
    }
    // Must come before the value is stored, since a negative lastVideoTime means no picture yet.
    if (t < 0.0) t = 0.0;
    if (lastVideoTime >= 0.0)
    {
        // After a picture at 4.0 s with 0.04 s frames, a stamp of 3.9 is shown at 4.0 and one of
        // 20 at 4.04.
        if (t < lastVideoTime) t = lastVideoTime;
        if (t > lastVideoTime + kMaxTimeJump) t = lastVideoTime + frameDuration;
    }
    else if (t > kMaxTimeJump)
        t = 0.0;
    lastVideoTime = t;
    out.time = t;
    return true;
}

// False means this piece yields no sound, and the audio clock does not advance.
bool MovieReader::State::ConvertAudio(AudioChunk& out)
{
    const int channels = frame->ch_layout.nb_channels;
    // A rate far from any real one would make the resampler's output
    // thousands of times larger than its input.
    if (channels <= 0 || frame->nb_samples <= 0 || frame->sample_rate < kMinAudioRate ||
        frame->sample_rate > kMaxAudioRate)
        return false;
    // The resampler is kept between pieces because it carries samples over from one to the next;
    // it is rebuilt only when rate, format or channel count changes.
    if (resampler == nullptr || swrRate != frame->sample_rate || swrFormat != frame->format ||
        swrChannels != channels)
    {
        // Also sets the pointer to null, so a failure below makes the next piece try again.
        swr_free(&resampler);
        AVChannelLayout inLayout;
        // Only a channel count is known here, so the usual layout for that count is assumed, such
        // as stereo for 2.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, channels);
        else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
            return false;
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        const int r = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, kAudioRate,
                                          &inLayout, static_cast<AVSampleFormat>(frame->format),
                                          frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || resampler == nullptr || swr_init(resampler) < 0)
        {
            swr_free(&resampler);
            return false;
        }
        swrRate = frame->sample_rate;
        swrFormat = frame->format;
        swrChannels = channels;
    }
    // An upper bound that includes samples the resampler still holds; the real count comes from
    // swr_convert.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room <= 0 || room > kMaxAudioChunk) return false;
    out.samples.resize(std::size_t(room) * kAudioChannels);
    // Packed 16-bit output interleaves the channels, so one plane is enough.
    std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(out.samples.data())};
    const int got = swr_convert(resampler, dst, room,
                                const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    // Zero is normal: the resampler may hold the input back and deliver it with a later piece.
    if (got <= 0) return false;
    out.samples.resize(std::size_t(got) * kAudioChannels);
    // Time comes from the samples delivered, not from stamps: after 88200 samples the next piece
    // starts at 2.0 s.
    out.time = static_cast<double>(audioSamples) / kAudioRate;
    audioSamples += got;
    return true;
}

MovieReader::MovieReader(ReaderLimits limits) : limits_(limits) {}
MovieReader::~MovieReader() = default;

bool MovieReader::OpenFile(const std::string& path, std::string* error)
{
    // The old movie goes first, so a failed open leaves the reader empty rather than on the
    // previous file.
    s_.reset();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return SetError(error, "cannot open the file"), false;
    auto state = std::make_unique<State>();
    // The source owns the file from here, so a failed Open closes it too.
    if (!state->Open(std::make_unique<FileInput>(file), limits_, error)) return false;
    s_ = std::move(state);
    return true;
}

bool MovieReader::OpenMemory(const std::uint8_t* data, std::size_t size, std::string* error)
{
    s_.reset();
    // Null with size 0 is let through as an empty source.
    if (data == nullptr && size != 0) return SetError(error, "no data"), false;
    auto state = std::make_unique<State>();
    if (!state->Open(std::make_unique<MemoryInput>(data, size), limits_, error)) return false;
    s_ = std::move(state);
    return true;
}

bool MovieReader::HasVideo() const
{
    return s_ && s_->video != nullptr;
}
bool MovieReader::HasAudio() const
{
    return s_ && s_->audio != nullptr;
}
int MovieReader::Width() const
{
    return HasVideo() ? s_->video->width : 0;
}
int MovieReader::Height() const
{
    return HasVideo() ? s_->video->height : 0;
}
double MovieReader::FrameDuration() const
{
    return s_ ? s_->frameDuration : 1.0 / 25.0;
}
bool MovieReader::ReadError() const
{
    return s_ && s_->readError;
}

// Fills either frame or audio, as the result says; the other may be left from before or partly
// overwritten by a dropped piece. After End, further calls return End until Rewind or a new open.
ReadResult MovieReader::Next(VideoFrame& frame, AudioChunk& audio)
{
    if (!s_) return ReadResult::End;
    State& s = *s_;
    for (;;)
    {
        if (s.videoPending)
        {
            const int r = avcodec_receive_frame(s.video, s.frame);
            if (r == 0)
            {
                const bool ok = s.ConvertVideo(frame, limits_);
                av_frame_unref(s.frame);
                // videoPending stays true, so the next call asks the same decoder again before
                // reading more.
                if (ok) return ReadResult::Video;
                continue;
            }
            // Any result but a frame ends the draining: the decoder wants more input, is finished
            // or has failed.
            s.videoPending = false;
            if (r == AVERROR_EOF) s.videoDone = true;
        }
        if (s.audioPending)
        {
            const int r = avcodec_receive_frame(s.audio, s.frame);
            if (r == 0)
            {
                const bool ok = s.ConvertAudio(audio);
                av_frame_unref(s.frame);
                if (ok) return ReadResult::Audio;
                continue;
            }
            s.audioPending = false;
            if (r == AVERROR_EOF) s.audioDone = true;
        }
        // Reached only when both decoders have nothing left to give, so returning here loses no
        // output.
        if (s.endOfInput)
        {
            // Flushed: what the decoders held has been taken.
            s.videoDone = s.audioDone = true;
            return ReadResult::End;
        }
        const int r = av_read_frame(s.format, s.packet);
        if (r < 0)
        {
            // An error reported once the bytes have run out counts as the normal end.
            if (r != AVERROR_EOF && !avio_feof(s.io)) s.readError = true;
            s.endOfInput = true;
            // Empty packets drain what the decoders still hold.
            if (s.video != nullptr && !s.videoDone)
            {
                // A null packet puts the decoder into draining mode; it takes no more packets
                // until Rewind flushes it.
                avcodec_send_packet(s.video, nullptr);
                s.videoPending = true;
            }
            if (s.audio != nullptr && !s.audioDone)
            {
                avcodec_send_packet(s.audio, nullptr);
                s.audioPending = true;
            }
            continue;
        }
        // Packets of streams that were not chosen match neither branch and are dropped.
        if (s.packet->stream_index == s.videoIndex && s.video != nullptr)
        {
            // A packet the decoder refuses is skipped.
            avcodec_send_packet(s.video, s.packet);
            s.videoPending = true;
        }
        else if (s.packet->stream_index == s.audioIndex && s.audio != nullptr)
        {
            avcodec_send_packet(s.audio, s.packet);
            s.audioPending = true;
        }
        // The decoder keeps its own reference to the data, so the shared packet can be released
        // whether or not it was accepted.
        av_packet_unref(s.packet);
    }
}

// The decoders and flags are touched only after one of the two seeks has succeeded, so false
// leaves them as they were.
bool MovieReader::Rewind()
{
    if (!s_) return false;
    State& s = *s_;
    // Asks for a position at or before time 0; if the demuxer cannot do it, the byte position is
    // moved to 0 instead.
    if (avformat_seek_file(s.format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avio_seek(s.io, 0, SEEK_SET) < 0)
        return false;
    // Discards pictures from before the seek and ends draining mode, without which new packets
    // would be refused.
    if (s.video != nullptr) avcodec_flush_buffers(s.video);
    if (s.audio != nullptr) avcodec_flush_buffers(s.audio);
    // Drops the samples still held from the old position; ConvertAudio builds a new resampler when
    // needed.
    if (s.resampler != nullptr) swr_free(&s.resampler);
    s.videoPending = s.audioPending = false;
    // The same starting values as in Open: a missing stream counts as done.
    s.videoDone = s.video == nullptr;
    s.audioDone = s.audio == nullptr;
    s.endOfInput = false;
    s.readError = false;
    // Otherwise the first pictures would be held at the old last time, since times may not go
    // back.
    s.ResetTimes();
    return true;
}
} // namespace dshow
