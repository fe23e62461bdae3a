/*
 * Builds small AVI files from a computed picture and sound, so that a test can work out the same
 * colours and samples again and compare them with what a player gives. The writer opens the
 * encoders and their streams, then the file and its header, and then for each movie frame sends
 * one block of sound and one picture. Both encoders share one frame and one packet, held in a
 * struct that frees everything on each early return. At the end the encoders are emptied before
 * the trailer is written.
 */
#include "tests/support/avimaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <iterator>
#include <memory>

namespace
{
// The result is false whatever the text, so a caller can report and leave in one return statement;
// a null error drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
    return false;
}

struct Writer
{
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // The streams belong to the format context and go with it, so the destructor doesn't free them
    // separately.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool opened = false;

    // Runs on success and on each failed return, so members may still be null; the file is closed
    // before the context that holds its pb is freed.
    ~Writer()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out != nullptr)
        {
            if (opened) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Moves finished packets from an encoder to the file. EAGAIN means the encoder wants another
    // frame and EOF that its flush is complete, so both end the loop as success.
    bool Drain(AVCodecContext* ctx, AVStream* stream)
    {
        for (;;)
        {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The encoder stamps packets in its own time base, while the muxer may have changed
            // the stream's when the header was written.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves it blank, so the same packet
            // serves the next round.
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
    }
};
} // namespace

std::uint32_t TestAviColour(int frame, int half)
{
    static const std::uint32_t left[] = {0xffc02020, 0xff20c020, 0xff2020c0,
                                         0xffc0c020, 0xff20c0c0, 0xffc020c0};
    static const std::uint32_t right[] = {0xff808080, 0xffe0e0e0, 0xff404040,
                                          0xff206080, 0xff806020, 0xff602080};
    // The second remainder brings negative frames into range: -1 gives 5, and 7 gives 1.
    const std::size_t i = static_cast<std::size_t>(((frame % 6) + 6) % 6);
    return half == 0 ? left[i] : right[i];
}

std::vector<std::int16_t> TestAviSound(const TestAvi& avi)
{
    // Multiplied in 64 bits before dividing by fps, which must not be zero: 44100 * 6 / 10 is
    // 26460 samples per channel.
    const long long count = static_cast<long long>(avi.sampleRate) * avi.frames / avi.fps;
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(count * avi.channels));
    for (long long n = 0; n < count; ++n)
        for (int c = 0; c < avi.channels; ++c)
        {
            // A sawtooth from -1000 to 999. Sample 0 gives -8000 on the first channel and 4000 on
            // the others, sample 1 gives -7704 and 3852, so swapped channels show up in a
            // comparison.
            const int v = static_cast<int>((n * 37) % 2000) - 1000;
            samples.push_back(static_cast<std::int16_t>(c == 0 ? v * 8 : -v * 4));
        }
    return samples;
}

bool WriteTestAvi(const std::string& path, const TestAvi& avi, std::string* error)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str()) < 0)
        return Fail(error, "no AVI muxer");
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();

    if (avi.videoCodec != nullptr)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(avi.videoCodec);
        if (codec == nullptr) return Fail(error, std::string("no encoder ") + avi.videoCodec);
        w.video = avcodec_alloc_context3(codec);
        w.video->width = avi.width;
        w.video->height = avi.height;
        w.video->time_base = AVRational{1, avi.fps};
        w.video->framerate = AVRational{avi.fps, 1};
        w.video->gop_size = 3;
        // Without B-frames, packets leave the encoder in display order.
        w.video->max_b_frames = 0;
        const std::string name = avi.videoCodec;
        if (name == "mjpeg")
            w.video->pix_fmt = AV_PIX_FMT_YUVJ420P;
        else if (name == "rawvideo")
            w.video->pix_fmt = AV_PIX_FMT_BGR24;
        else
            w.video->pix_fmt = AV_PIX_FMT_YUV420P;
        // Asks for a fixed quantiser of 2 instead of a bit rate, which keeps the flat colours
        // close to their source.
        w.video->flags |= AV_CODEC_FLAG_QSCALE;
        w.video->global_quality = FF_QP2LAMBDA * 2;
        // Must be set before the encoder opens, since that is when it decides where its headers
        // go.
        if (w.out->oformat->flags & AVFMT_GLOBALHEADER)
            w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.video, codec, nullptr) < 0) return Fail(error, "video encoder");
        w.videoStream = avformat_new_stream(w.out, nullptr);
        w.videoStream->time_base = w.video->time_base;
        // Copied after opening, because the encoder may fill in extra data then that the stream
        // needs.
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    }
    if (avi.sound)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = avi.sampleRate;
        av_channel_layout_default(&w.audio->ch_layout, avi.channels);
        w.audio->time_base = AVRational{1, avi.sampleRate};
        if (avcodec_open2(w.audio, codec, nullptr) < 0) return Fail(error, "audio encoder");
        w.audioStream = avformat_new_stream(w.out, nullptr);
        w.audioStream->time_base = w.audio->time_base;
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    }
    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot write " + path);
    // Set before the header is tried, so that a failure there still closes the file.
    w.opened = true;
    if (avformat_write_header(w.out, nullptr) < 0) return Fail(error, "header");

    const std::vector<std::int16_t> sound = avi.sound ? TestAviSound(avi) : std::vector<std::int16_t>();
    // Rounded down, so the blocks together never read past the end of the source sound; by default
    // 4410 * 6 is exactly its 26460 samples.
    const int samplesPerFrame = avi.sampleRate / avi.fps;
    std::vector<std::uint32_t> rgb(std::size_t(avi.width) * avi.height);
    for (int i = 0; i < avi.frames; ++i)
    {
        if (w.audio != nullptr)
        {
            // Drops the buffer and fields left by the previous use, as sound and picture take
            // turns with this frame; the format fields must be set again before a buffer is
            // requested.
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = avi.sampleRate;
            av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            w.frame->nb_samples = samplesPerFrame;
            if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "audio frame");
            const std::size_t first = std::size_t(i) * samplesPerFrame * avi.channels;
            std::copy(sound.begin() + static_cast<long>(first),
                      sound.begin() + static_cast<long>(first + std::size_t(samplesPerFrame) * avi.channels),
                      reinterpret_cast<std::int16_t*>(w.frame->data[0]));
            // Counted in samples: block 2 starts at 8820 / 44100 = 0.2 s, the same moment as
            // picture 2 at 10 fps.
            w.frame->pts = static_cast<std::int64_t>(i) * samplesPerFrame;
            if (avcodec_send_frame(w.audio, w.frame) < 0 || !w.Drain(w.audio, w.audioStream))
                return Fail(error, "audio encoding");
        }
        if (w.video != nullptr)
        {
            for (int y = 0; y < avi.height; ++y)
                for (int x = 0; x < avi.width; ++x)
                    rgb[std::size_t(y) * avi.width + x] = TestAviColour(i, x < avi.width / 2 ? 0 : 1);
            av_frame_unref(w.frame);
            w.frame->format = w.video->pix_fmt;
            w.frame->width = avi.width;
            w.frame->height = avi.height;
            if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "video frame");
            // The context is made on the first frame and reused while the sizes and formats stay
            // the same. Point sampling avoids blending across the edge between the halves.
            w.scaler = sws_getCachedContext(w.scaler, avi.width, avi.height, AV_PIX_FMT_BGRA,
                                            avi.width, avi.height, w.video->pix_fmt, SWS_POINT,
                                            nullptr, nullptr, nullptr);
            // A 0xffRRGGBB value lies in little-endian memory as blue, green, red, alpha, hence
            // BGRA as the source format.
            const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(rgb.data()),
                                          nullptr, nullptr, nullptr};
            const int stride[4] = {avi.width * 4, 0, 0, 0};
            sws_scale(w.scaler, src, stride, 0, avi.height, w.frame->data, w.frame->linesize);
            w.frame->pts = i;
            w.frame->quality = w.video->global_quality;
            if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.videoStream))
                return Fail(error, "video encoding");
        }
    }
    if (w.video != nullptr)
    {
        // A null frame starts the flush, after which Drain runs until EOF and collects any packets
        // the encoder held back.
        avcodec_send_frame(w.video, nullptr);
        if (!w.Drain(w.video, w.videoStream)) return Fail(error, "video flush");
    }
    if (w.audio != nullptr)
    {
        avcodec_send_frame(w.audio, nullptr);
        if (!w.Drain(w.audio, w.audioStream)) return Fail(error, "audio flush");
    }
    if (av_write_trailer(w.out) < 0) return Fail(error, "trailer");
    return true;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // When the file can't be opened the first iterator already equals the end one, which gives the
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
