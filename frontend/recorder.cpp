/*
 * Records emulated frames and their sound to an .mkv or .mp4 file through FFmpeg; a build without
 * it gets stubs whose open() refuses with a reason. open() checks the path and prepares the
 * container, but the encoders start in add_frame, once the first picture gives the size. From then
 * on each picture is scaled and encoded at once, while samples queue until they fill an encoder
 * frame, and drain() moves finished packets to the file. close() flushes the queue and both
 * encoders before the trailer. A failure in add_frame drops the Impl, which ends the recording.
 */
#include "frontend/recorder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "video/colour.h"
#include "video/present.h"

void native_picture_lines(const Machine& m, int* first, int* lines) {
    // Lines count from 0, so 261 is the last of a 262-line frame.
    const int last = m.scan.last_line < 262 ? m.scan.last_line : 261;
    int n = last - m.scan.first_line + 1;
    if (n < 224) n = 224;
    if (n > 240) n = 240;
    int f = m.scan.first_line;
    if (f < 0) f = 0;
    // Moves the start up when the raised count would run past the buffer, so that f + n is at most
    // frame_rows.
    if (f > frame_rows - n) f = frame_rows - n;
    *first = f;
    *lines = n;
}

#if MAROVANE_HAS_FFMPEG

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

std::string av_reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Lowers the case of s only, so tail must be given in lower case: "A.MP4" ends with ".mp4". The
// cast matters because tolower is undefined for negative char values.
bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

}  // namespace

bool recording_available() { return true; }
const char* recording_unavailable_reason() { return ""; }

// Owns the FFmpeg objects of one recording. open() fills in the container and the packet; the
// encoders, streams and frames stay null until start().
struct Recorder::Impl {
    std::string path;
    uint32_t rate = 0;
    int scale = 2;
    bool mp4 = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // The streams belong to format and are freed with it, so release() does not free them itself.
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* picture = nullptr;    // the encoder's, at the recording's size
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // Set once both encoders are open and the header is out; close() flushes and writes a trailer
    // only then.
    bool header_written = false;
    int width = 0, height = 0;     // the native picture the size was taken from
    std::vector<uint32_t> rgb;     // the last native picture, XRGB
    // Size of what rgb holds now. It may change from picture to picture, while width and height
    // stay as the first one set them.
    int rgb_width = 0, rgb_lines = 0;
    bool have_picture = false;
    std::vector<int16_t> pending;  // interleaved stereo not yet a whole encoder frame
    // Sound is counted in stereo pairs; samples_out is also the time stamp of the next sound
    // frame.
    uint64_t frames = 0, samples_in = 0, samples_out = 0;
    // The machine's time at the end of the first frame and of the latest:
    // a frame's time stamp is where it ended, counted in processor cycles,
    // so frames of 262 and 263 lines each last what they last.
    uint64_t first_end = 0, frame_end_cycles = 0;

    ~Impl() { release(); }

    // Works on a half-opened recording too, as these free functions accept null. sws_freeContext
    // does not clear the pointer it is given, so that is done by hand.
    void release() {
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // Freeing the format context does not close its file, so the file goes first.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    bool fail(std::string* error, const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    }

    // Hands what the encoder has made to the file.
    bool drain(AVCodecContext* codec, AVStream* stream, std::string* error) {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // Both are normal ends: EAGAIN means the encoder wants more input, EOF that it has
            // been flushed. One frame sent may yield no packet or several, hence the loop.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return fail(error, "the encoder failed: " + av_reason(got));
            // The muxer may have replaced the stream's time base when the header was written, so
            // the encoder's ticks are converted to what the stream uses now.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank for the next round. Packets
            // of the two streams are held back as needed to write them in time order.
            const int wrote = av_interleaved_write_frame(format, packet);
            if (wrote < 0) return fail(error, "cannot write: " + av_reason(wrote));
        }
    }

    bool open_video(std::string* error) {
        // Tries libx264 first, then any other H.264 encoder, then MPEG-4.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec) return fail(error, "this FFmpeg has no H.264 or MPEG-4 encoder");
        video = avcodec_alloc_context3(codec);
        video->width = width * scale;
        video->height = height * scale;
        // Time in processor cycles: 11 / 78,750,000 s each.
        video->time_base = AVRational{int(cpu_clock_den), int(cpu_clock_num)};
        // A nominal rate, that of short frames; the real timing is in each picture's pts.
        video->framerate = AVRational{int(cpu_clock_num), int(cpu_clock_den * short_frame_lines * cycles_per_line)};
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->gop_size = 120;
        // Beside the emulation and the window, on machines of two cores.
        video->thread_count = 2;
        // Such containers keep the codec's setup data in their own header. The flag must be set
        // before avcodec_open2, which produces that data.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // preset and crf are libx264's own options and aim at constant quality; the other encoders
        // get a fixed bit rate instead.
        if (std::strcmp(codec->name, "libx264") == 0) {
            av_opt_set(video->priv_data, "preset", "veryfast", 0);
            av_opt_set(video->priv_data, "crf", "16", 0);
        } else {
            video->bit_rate = 8000000;
        }
        int r = avcodec_open2(video, codec, nullptr);
        if (r < 0) return fail(error, std::string("cannot open the ") + codec->name + " encoder: " + av_reason(r));
        video_stream = avformat_new_stream(format, nullptr);
        video_stream->time_base = video->time_base;
        video_stream->avg_frame_rate = video->framerate;
        // Copied after the encoder is opened, so that its setup data comes along.
        avcodec_parameters_from_context(video_stream->codecpar, video);
        picture = av_frame_alloc();
        picture->format = video->pix_fmt;
        picture->width = video->width;
        picture->height = video->height;
        // Sizes the buffers from the format, width and height set just above.
        r = av_frame_get_buffer(picture, 0);
        if (r < 0) return fail(error, "no memory for a picture: " + av_reason(r));
        return true;
    }

    bool open_audio(std::string* error) {
        // FLAC keeps the sound as the machine made it; MP4 players expect AAC.
        const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
        if (!codec) return fail(error, mp4 ? "this FFmpeg has no AAC encoder" : "this FFmpeg has no FLAC encoder");
        audio = avcodec_alloc_context3(codec);
        audio->sample_rate = int(rate);
        av_channel_layout_default(&audio->ch_layout, 2);
        // AAC gets floats with a plane for each channel, FLAC the 16-bit interleaved samples as
        // they are queued; encode_sound has a branch for each.
        audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        // One tick is one stereo pair, so a sound time stamp is simply a count of pairs.
        audio->time_base = AVRational{1, int(rate)};
        if (mp4) audio->bit_rate = 192000;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(audio, codec, nullptr);
        if (r < 0) return fail(error, std::string("cannot open the ") + codec->name + " encoder: " + av_reason(r));
        audio_stream = avformat_new_stream(format, nullptr);
        audio_stream->time_base = audio->time_base;
        avcodec_parameters_from_context(audio_stream->codecpar, audio);
        sound = av_frame_alloc();
        sound->format = audio->sample_fmt;
        sound->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        // A frame_size of 0 means the encoder takes any length. sound_frames falls back to the
        // same 1024, and the two must agree or a frame would overrun this buffer.
        sound->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        r = av_frame_get_buffer(sound, 0);
        if (r < 0) return fail(error, "no memory for sound: " + av_reason(r));
        return true;
    }

    // Both streams are known once the first picture gives the size.
    bool start(std::string* error) {
        // Both streams must exist before the header is written, since it describes them.
        if (!open_video(error) || !open_audio(error)) return false;
        // Opens the file again, because open() closed it after its trial.
        int r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail(error, av_reason(r));
        r = avformat_write_header(format, nullptr);
        if (r < 0) return fail(error, "cannot write the header: " + av_reason(r));
        header_written = true;
        return true;
    }

    bool encode_picture(std::string* error) {
        // The encoder may still hold the buffers of the last picture; this gives the frame fresh
        // ones in that case instead of changing a picture in use.
        int r = av_frame_make_writable(picture);
        if (r < 0) return fail(error, av_reason(r));
        // Whole native pixels, point-sampled up to the recording's size: a
        // picture of another width later is fitted to it.
        sws = sws_getCachedContext(sws, rgb_width, rgb_lines, AV_PIX_FMT_BGRA, video->width, video->height,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!sws) return fail(error, "cannot scale the picture");
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
        const int stride[1] = {rgb_width * 4};
        sws_scale(sws, src, stride, 0, rgb_lines, picture->data, picture->linesize);
        // The first picture is at 0. If it ended at cycle 1,000,000 and the next at 1,119,210, the
        // next gets 119,210 ticks, about 16.65 ms.
        picture->pts = int64_t(frame_end_cycles - first_end);
        r = avcodec_send_frame(video, picture);
        if (r < 0) return fail(error, "the video encoder refused a frame: " + av_reason(r));
        ++frames;
        return drain(video, video_stream, error);
    }

    // count is in stereo pairs; it must not exceed what is pending or what the sound frame's
    // buffer holds.
    bool encode_sound(size_t count, std::string* error) {
        int r = av_frame_make_writable(sound);
        if (r < 0) return fail(error, av_reason(r));
        sound->nb_samples = int(count);
        if (audio->sample_fmt == AV_SAMPLE_FMT_S16) {
            std::memcpy(sound->data[0], pending.data(), count * 2 * sizeof(int16_t));
        } else {
            auto* left = reinterpret_cast<float*>(sound->data[0]);
            auto* right = reinterpret_cast<float*>(sound->data[1]);
            for (size_t i = 0; i < count; ++i) {
                // Scales to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
                left[i] = pending[2 * i] / 32768.0f;
                right[i] = pending[2 * i + 1] / 32768.0f;
            }
        }
        // Stamped before the count moves on, so the first sound frame starts at 0.
        sound->pts = int64_t(samples_out);
        samples_out += count;
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(count * 2));
        r = avcodec_send_frame(audio, sound);
        if (r < 0) return fail(error, "the sound encoder refused a frame: " + av_reason(r));
        return drain(audio, audio_stream, error);
    }

    bool sound_frames(bool last, std::string* error) {
        const size_t size = audio->frame_size > 0 ? size_t(audio->frame_size) : 1024;
        // With 735 pairs a video frame and an encoder frame of 1024, the first call sends nothing;
        // the second has 1470, sends 1024 and keeps 446.
        while (pending.size() / 2 >= size)
            if (!encode_sound(size, error)) return false;
        // Only close() passes last; until then the remainder waits for more samples.
        if (last && !pending.empty()) {
            // Encoders that want whole frames get the last one filled with silence.
            if (!(audio->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
                pending.resize(size * 2, 0);
            if (!encode_sound(pending.size() / 2, error)) return false;
        }
        return true;
    }
};

Recorder::Recorder() = default;
// Finishes a recording still open, so the file gets its trailer; an error at this point has nobody
// to go to.
Recorder::~Recorder() {
    std::string ignored;
    close(&ignored);
}

bool Recorder::open(const std::string& path, uint32_t sample_rate, int scale, std::string* error) {
    std::string ignored;
    // Finishes an earlier recording first; its outcome is not reported.
    close(&ignored);
    // FFmpeg's notes go to stderr otherwise; its errors come back to us.
    av_log_set_level(AV_LOG_ERROR);
    // Held locally until all checks have passed, so that a failed open leaves the recorder closed
    // and the destructor frees what was made.
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->rate = sample_rate;
    impl->scale = scale < 1 ? 1 : scale > 4 ? 4 : scale;
    // Also picks the sound encoder in open_audio.
    impl->mp4 = ends_with(path, ".mp4");
    if (!impl->mp4 && !ends_with(path, ".mkv"))
        return impl->fail(error, "a recording is an .mkv or an .mp4 file");
    if (sample_rate == 0) return impl->fail(error, "the machine gives no sound rate");
    const int r = avformat_alloc_output_context2(&impl->format, nullptr, impl->mp4 ? "mp4" : "matroska", path.c_str());
    if (r < 0 || !impl->format) return impl->fail(error, "cannot make the file: " + av_reason(r));
    impl->packet = av_packet_alloc();
    // The file is made now, so that a folder that cannot take it says so at once.
    const int opened = avio_open(&impl->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) return impl->fail(error, av_reason(opened));
    // Closed until start() opens it for good. avio_closep also clears pb, so release() does not
    // close it a second time.
    avio_closep(&impl->format->pb);
    impl_ = std::move(impl);
    return true;
}

bool Recorder::is_open() const { return impl_ != nullptr; }
uint64_t Recorder::frames() const { return impl_ ? impl_->frames : 0; }
uint64_t Recorder::sample_frames() const { return impl_ ? impl_->samples_in : 0; }

bool Recorder::add_frame(const Machine& m, const FrameOutput& frame, std::string* error) {
    // Also the answer after an earlier failure, which closed the recorder; *error is not filled in
    // here.
    if (!impl_) return false;
    // The frame a run stops on is cut short at its vertical blank: not a
    // frame of the game's.
    if (frame.stopped) return true;
    Impl& r = *impl_;
    // A frame that was not presented repeats the last picture under a new time stamp. The first is
    // converted regardless, since the size must come from something.
    if (frame.presented || !r.have_picture) {
        int width = frame.picture_width;
        if (width < 1) width = 256;
        if (width > widest_picture) width = widest_picture;
        int first = 0, lines = 0;
        native_picture_lines(m, &first, &lines);
        // The picture sits in the middle of each frame_pitch-wide row, so half of the unused width
        // is skipped on the left.
        const int x0 = (frame_pitch - width) / 2;
        r.rgb.resize(size_t(width) * lines);
        // The mask keeps the nine colour bits, and the high byte is set to full alpha.
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x)
                r.rgb[size_t(y) * width + x] =
                    0xFF000000u | colour_xrgb8888(frame.picture[(first + y) * frame_pitch + x0 + x] & 0x1FF);
        r.rgb_width = width;
        r.rgb_lines = lines;
        r.have_picture = true;
    }
    if (!r.header_written) {
        r.width = r.rgb_width;
        r.height = r.rgb_lines;
        if (!r.start(error)) {
            // Frees whatever start() managed to open; is_open() is false from here on.
            impl_.reset();
            return false;
        }
    }
    r.frame_end_cycles = machine_cycles(m);
    // frames is still 0 until the first picture has been accepted by the encoder, so this sets the
    // zero point of the time stamps.
    if (r.frames == 0) r.first_end = r.frame_end_cycles;
    // sample_frames counts stereo pairs, hence twice as many values.
    r.pending.insert(r.pending.end(), frame.samples, frame.samples + size_t(frame.sample_frames) * 2);
    r.samples_in += frame.sample_frames;
    if (!r.encode_picture(error) || !r.sound_frames(false, error)) {
        impl_.reset();
        return false;
    }
    return true;
}

bool Recorder::close(std::string* error) {
    if (!impl_) return true;
    Impl& r = *impl_;
    bool ok = true;
    if (r.header_written) {
        // The queued sound must go in before the null frames below, because an encoder takes no
        // more input once it is being flushed.
        ok = r.sound_frames(true, error);
        if (ok) {
            // A null frame tells the encoder that no more will come; drain() then collects what it
            // held back until it reports EOF.
            avcodec_send_frame(r.video, nullptr);
            ok = r.drain(r.video, r.video_stream, error);
        }
        if (ok) {
            avcodec_send_frame(r.audio, nullptr);
            ok = r.drain(r.audio, r.audio_stream, error);
        }
        // Written even after a failed flush, so that the container is still finished off. The
        // first error is the one kept in *error.
        const int trailer = av_write_trailer(r.format);
        if (ok && trailer < 0) ok = r.fail(error, "cannot finish the file: " + av_reason(trailer));
    } else {
        // No frame came: no file either.
        std::remove(r.path.c_str());
    }
    // Closes the file, so it must come after the trailer.
    impl_.reset();
    return ok;
}

#else

bool recording_available() { return false; }
const char* recording_unavailable_reason() {
    return "this build cannot record video: it was built without FFmpeg's libavcodec and libavformat";
}

// Left empty, but defined so that the destructor has a complete type to delete.
struct Recorder::Impl {};
Recorder::Recorder() = default;
Recorder::~Recorder() = default;
bool Recorder::open(const std::string&, uint32_t, int, std::string* error) {
    if (error) *error = recording_unavailable_reason();
    return false;
}
// open() never succeeds in this build, so there is no recording to add to, and close() has nothing
// to do and reports success.
bool Recorder::add_frame(const Machine&, const FrameOutput&, std::string*) { return false; }
bool Recorder::close(std::string*) { return true; }
bool Recorder::is_open() const { return false; }
uint64_t Recorder::frames() const { return 0; }
uint64_t Recorder::sample_frames() const { return 0; }

#endif
