/*
 * Renders a fixed table of short title-card movies and encodes them through FFmpeg as AVI files
 * with MPEG-4 pictures and 16-bit PCM sound. WriteMovies walks the table and hands each entry to
 * WriteMovieFile, which asks MovieSound for the whole tune once and MovieFramePixels for one
 * picture at a time. Both work from the entry alone, without state between calls. An Encoder holds
 * the FFmpeg objects of one file and releases them on every exit. The table is built on first use
 * and shared by the writer and the lookup by name.
 */
#include "tools/databuilder/moviefiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace databuilder {

namespace {

constexpr Colour kNavy{16, 24, 72};
constexpr Colour kGold{240, 200, 64};

// An entry gives name, title, subtitle, backdrop, ink, number of pictures and first note in hertz.
// The name also makes the file name, in capitals: "demo" becomes DEMO.AVI.
std::vector<MovieSpec> makeMovies()
{
    std::vector<MovieSpec> movies = {
        {"LOGO", "POMEL", "PRESENTS", kNavy, kGold, 20, 392},
        {"OPENING", "OPENING", "THE JOURNEY BEGINS", {20, 70, 40}, {230, 240, 200}, 30, 330},
        {"demo", "DEMO", "PRESS ENTER TO PLAY", {70, 30, 90}, {250, 250, 250}, 30, 294},
        {"CREDIT", "CREDITS", "THANK YOU FOR PLAYING", {40, 40, 64}, {220, 220, 230}, 40, 262},
    };
    // The gallery's movies and the last stage's endings, each stage's in
    // its own colour.
    struct StageMovie {
        const char* name;
        const char* title;
        const char* subtitle;
        Colour backdrop;
    };
    const StageMovie stageMovies[] = {
        {"v0301", "STAGE 3", "THE GATE OPENS", {90, 40, 30}},
        {"v0302", "STAGE 3", "THE WAY AHEAD", {90, 40, 30}},
        {"v0601", "STAGE 6", "THE GUARDIAN WAKES", {30, 60, 100}},
        {"v0602", "STAGE 6", "THE GUARDIAN FALLS", {30, 60, 100}},
        {"v0801", "STAGE 8", "A NEW FRIEND", {40, 90, 90}},
        {"v0901", "STAGE 9", "THE TOWER", {80, 70, 20}},
        {"v0902", "STAGE 9", "THE TOWER FALLS", {80, 70, 20}},
        {"v1101", "STAGE 11", "THE BRIDGE", {60, 30, 70}},
        {"v1201", "STAGE 12", "THE MACHINE", {30, 80, 50}},
        {"v1202", "STAGE 12", "THE MACHINE STOPS", {30, 80, 50}},
        {"v1501", "STAGE 15", "THE LAST ROAD", {100, 50, 60}},
        {"v1502", "STAGE 15", "THE LAST DOOR", {100, 50, 60}},
        {"v1601", "ENDING", "THE CASTLE", {20, 20, 90}},
        {"v1602", "ENDING", "HOME AGAIN", {20, 20, 90}},
        {"v1603", "THE END", "THE LAST STAGE IS CLEAR", {20, 20, 90}},
    };
    // Neighbouring movies get different notes: 440, 460 and so on up to 600 for the ninth, then
    // 440 again for the tenth, v1202.
    int note = 440;
    for (const StageMovie& m : stageMovies) {
        movies.push_back({m.name, m.title, m.subtitle, m.backdrop, {250, 240, 210}, 20, note});
        note = note >= 600 ? 440 : note + 20;
    }
    return movies;
}

bool lowerEqual(const std::string& a, const char* b)
{
    const std::string other = b;
    // The sizes are compared first because std::equal reads as many characters of other as a has.
    // The casts matter because std::tolower is undefined for negative char values.
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Answers false every time, so a caller can set the message and return in one statement.
bool fail(std::string& error, const std::filesystem::path& file, const char* what)
{
    error = file.string() + ": " + what;
    return false;
}

// Owns the objects of one output file; the streams belong to out. The single frame and packet
// serve sound and pictures in turn. Members may still be null when a setup step fails, which the
// FFmpeg free functions accept.
struct Encoder {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool opened = false;

    ~Encoder()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out != nullptr) {
            // The file handle hangs on out, so it is closed before out is freed, and only if
            // avio_open succeeded.
            if (opened) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Moves every packet the encoder has ready into the file. EAGAIN means it wants more input and
    // EOF that it is fully flushed; both count as success.
    bool drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The encoder stamps packets in its own time base, while the muxer may have chosen
            // another for the stream when the header was written.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
    }
};

} // namespace

const std::vector<MovieSpec>& DataSetMovies()
{
    // Built once and never changed, so the pointers FindDataSetMovie answers stay valid while the
    // program runs.
    static const std::vector<MovieSpec> movies = makeMovies();
    return movies;
}

const MovieSpec* FindDataSetMovie(const std::string& name)
{
    for (const MovieSpec& m : DataSetMovies())
        if (lowerEqual(name, m.name)) return &m;
    return nullptr;
}

std::vector<std::uint32_t> MovieFramePixels(const MovieSpec& movie, int frame)
{
    // Laid out on the 640 x 480 screen, stored at half that.
    Canvas canvas(movieWidth * 2, movieHeight * 2, 2, movie.backdrop);
    const std::string title = movie.title;
    // Shrinks long titles: 12 letters give 300 / 72 = 4, while the 5 of "POMEL" give 10 and are
    // held at 5. The inner max keeps an empty title from dividing by zero.
    const int titleScale = std::clamp(300 / (6 * std::max<int>(1, int(title.size()))), 2, 5);
    canvas.text(0, 150, 640, 100, title, titleScale, movie.ink);
    canvas.text(0, 270, 640, 60, movie.subtitle, 2, movie.ink);
    // The marker crosses above the words; the bar fills below them.
    const int last = std::max(1, movie.frames - 1);
    // With 30 pictures, x goes from 60 at picture 0 to 580 at picture 29. last is at least 1, so a
    // movie of one picture does not divide by zero.
    canvas.diamond(60 + 520 * frame / last, 100, 24, movie.ink);
    canvas.frame(40, 410, 560, 30, 4, movie.ink);
    // Counting frame + 1 makes the bar 18 wide on the first of 30 pictures and the full 544 on the
    // last.
    canvas.fill(48, 418, 544 * (frame + 1) / movie.frames, 14, movie.ink);

    const Bytes rgba = canvas.texture("").pixels;
    std::vector<std::uint32_t> pixels(std::size_t(movieWidth) * movieHeight);
    // Packs opaque 0xAARRGGBB values: kGold becomes 0xfff0c840. In little-endian memory that is B,
    // G, R, A, the layout WriteMovieFile names to the scaler.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xff000000u | std::uint32_t(rgba[i * 4]) << 16 |
                    std::uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
    return pixels;
}

std::vector<std::int16_t> MovieSound(const MovieSpec& movie)
{
    // Notes of a quarter second on a major chord's steps, each faded in and
    // out so that the joins do not click.
    static const double steps[] = {1.0, 1.25, 1.5, 2.0, 1.5, 1.25};
    const int total = movieSoundRate * movie.frames / movieFramesPerSecond;
    const int noteLength = movieSoundRate / 4;
    const int fade = movieSoundRate / 100;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(total));
    for (int n = 0; n < total; ++n) {
        const int note = n / noteLength, at = n % noteLength;
        // A first note of 440 plays 440, 550, 660, 880, 660, 550 and then starts over.
        const double pitch = movie.firstNote * steps[note % 6];
        // Rises from 0 over a note's first hundredth of a second and falls over its last; in
        // between both ratios are at least 1 and the 1.0 holds.
        const double envelope = std::min({1.0, double(at) / fade, double(noteLength - at) / fade});
        const double v = std::sin(2.0 * std::numbers::pi * pitch * n / movieSoundRate);
        samples[std::size_t(n)] = static_cast<std::int16_t>(std::lround(6000.0 * envelope * v));
    }
    return samples;
}

// Both encoders are opened first, then come the file, the header, the data and the trailer. An
// early return is cleaned up by e's destructor, but once the file has been opened it stays on disk
// incomplete.
bool WriteMovieFile(const std::filesystem::path& file, const MovieSpec& movie, std::string& error)
{
    Encoder e;
    const std::string path = file.string();
    if (avformat_alloc_output_context2(&e.out, nullptr, "avi", path.c_str()) < 0)
        return fail(error, file, "the AVI writer is missing from the FFmpeg libraries");
    e.packet = av_packet_alloc();
    e.frame = av_frame_alloc();
    if (e.packet == nullptr || e.frame == nullptr) return fail(error, file, "out of memory");

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (videoCodec == nullptr || audioCodec == nullptr)
        return fail(error, file, "the MPEG-4 or PCM encoder is missing from the FFmpeg libraries");

    e.video = avcodec_alloc_context3(videoCodec);
    e.video->width = movieWidth;
    e.video->height = movieHeight;
    e.video->time_base = AVRational{1, movieFramesPerSecond};
    e.video->framerate = AVRational{movieFramesPerSecond, 1};
    e.video->gop_size = movieFramesPerSecond;
    e.video->max_b_frames = 0;
    e.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One thread and a fixed quantiser: the same bytes on every build.
    e.video->thread_count = 1;
    e.video->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    e.video->global_quality = FF_QP2LAMBDA * 3;
    // Must be set before avcodec_open2, since the encoder prepares its headers while opening.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.video, videoCodec, nullptr) < 0)
        return fail(error, file, "the MPEG-4 encoder refused the picture size");
    e.videoStream = avformat_new_stream(e.out, nullptr);
    e.videoStream->time_base = e.video->time_base;
    // Copied after the encoder is opened, so that the headers it made reach the stream.
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);

    e.audio = avcodec_alloc_context3(audioCodec);
    e.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    e.audio->sample_rate = movieSoundRate;
    av_channel_layout_default(&e.audio->ch_layout, 1);
    e.audio->time_base = AVRational{1, movieSoundRate};
    e.audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(e.audio, audioCodec, nullptr) < 0)
        return fail(error, file, "the PCM encoder refused the sound");
    e.audioStream = avformat_new_stream(e.out, nullptr);
    e.audioStream->time_base = e.audio->time_base;
    avcodec_parameters_from_context(e.audioStream->codecpar, e.audio);

    e.out->flags |= AVFMT_FLAG_BITEXACT;
    // Comes after both encoders have opened, so a missing encoder does not truncate an existing
    // file.
    if (avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail(error, file, "cannot be written");
    e.opened = true;
    if (avformat_write_header(e.out, nullptr) < 0) return fail(error, file, "AVI header");

    const std::vector<std::int16_t> sound = MovieSound(movie);
    // Rounded down, so MovieSound's total is never less than movie.frames times this, and the last
    // copy below stays inside the vector.
    const int samplesPerFrame = movieSoundRate / movieFramesPerSecond;
    for (int i = 0; i < movie.frames; ++i) {
        // Clears every field along with the buffer, so format, rate and layout are set anew each
        // time. A fresh buffer is needed because the encoder may still hold the former one.
        av_frame_unref(e.frame);
        e.frame->format = AV_SAMPLE_FMT_S16;
        e.frame->sample_rate = movieSoundRate;
        av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout);
        e.frame->nb_samples = samplesPerFrame;
        if (av_frame_get_buffer(e.frame, 0) < 0) return fail(error, file, "out of memory");
        std::copy_n(sound.begin() + std::ptrdiff_t(i) * samplesPerFrame, samplesPerFrame,
                    reinterpret_cast<std::int16_t*>(e.frame->data[0]));
        // Counted in samples, as the audio time base asks; the picture's pts below counts
        // pictures.
        e.frame->pts = std::int64_t(i) * samplesPerFrame;
        if (avcodec_send_frame(e.audio, e.frame) < 0 || !e.drain(e.audio, e.audioStream))
            return fail(error, file, "sound encoding");

        const std::vector<std::uint32_t> rgb = MovieFramePixels(movie, i);
        av_frame_unref(e.frame);
        e.frame->format = e.video->pix_fmt;
        e.frame->width = movieWidth;
        e.frame->height = movieHeight;
        if (av_frame_get_buffer(e.frame, 0) < 0) return fail(error, file, "out of memory");
        // Hands back the same context while the arguments stay the same. The sizes match, so only
        // the pixel format is converted.
        e.scaler = sws_getCachedContext(e.scaler, movieWidth, movieHeight, AV_PIX_FMT_BGRA,
                                        movieWidth, movieHeight, e.video->pix_fmt,
                                        SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr);
        if (e.scaler == nullptr) return fail(error, file, "picture conversion");
        const std::uint8_t* source[4] = {reinterpret_cast<const std::uint8_t*>(rgb.data()), nullptr,
                                         nullptr, nullptr};
        const int stride[4] = {movieWidth * 4, 0, 0, 0};
        sws_scale(e.scaler, source, stride, 0, movieHeight, e.frame->data, e.frame->linesize);
        e.frame->pts = i;
        // av_frame_unref has reset the frame, so the fixed quantiser has to be put on it again.
        e.frame->quality = e.video->global_quality;
        if (avcodec_send_frame(e.video, e.frame) < 0 || !e.drain(e.video, e.videoStream))
            return fail(error, file, "picture encoding");
    }
    // A null frame says that no more input comes, and drain then runs until EOF. This has to
    // happen before the trailer, which completes the file.
    avcodec_send_frame(e.video, nullptr);
    avcodec_send_frame(e.audio, nullptr);
    if (!e.drain(e.video, e.videoStream) || !e.drain(e.audio, e.audioStream))
        return fail(error, file, "encoding the last pictures");
    if (av_write_trailer(e.out) < 0) return fail(error, file, "AVI index");
    return true;
}

bool WriteMovies(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path folder = out / movieFolder;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(error, folder, "cannot be made");
    // Stops at the first failure; the movies written before it stay in the folder.
    for (const MovieSpec& movie : DataSetMovies())
        if (!WriteMovieFile(folder / (upper(movie.name) + ".AVI"), movie, error)) return false;
    return true;
}

} // namespace databuilder
