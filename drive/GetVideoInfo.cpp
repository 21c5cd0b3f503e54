// First frame of a video file through libavformat, libavcodec and libswscale.
#include "drive/GetVideoInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace pixmend {

namespace {

using TClock = std::chrono::steady_clock;

// Bounds that keep a hostile file from holding the caller or the memory for long.
constexpr auto kOpenTime = std::chrono::seconds(2); // open and probe
constexpr auto kGrabTime = std::chrono::seconds(2); // decode up to the first frame
constexpr Int64 kProbeSize = 4 * 1024 * 1024;       // bytes the format probe may read
constexpr Int64 kAnalyzeDuration = AV_TIME_BASE;    // one second of stream time
constexpr Int64 kMaxPixels = 8192LL * 8192LL;       // largest frame decoded
constexpr int kMaxStreams = 64;
constexpr int kMaxPackets = 4096; // packets read before giving up on a first frame
constexpr int kIoBufferSize = 64 * 1024;

void DiscardLog(void*, int, const char*, va_list) {}

void SilenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(DiscardLog);
    });
}

// The file's descriptor and the deadline of the phase in hand; the I/O and interrupt
// callbacks of the library read both.
struct TFileSource {
    int Fd = -1;
    TClock::time_point Deadline;

    [[nodiscard]] bool Expired() const { return TClock::now() >= Deadline; }
    TFileSource() = default;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    ~TFileSource() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
    const auto* source = static_cast<const TFileSource*>(opaque);
    if (source->Expired()) {
        return AVERROR_EXIT;
    }
    ssize_t n = 0;
    do {
        n = read(source->Fd, buf, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        return AVERROR_EOF;
    }
    return n < 0 ? AVERROR(EIO) : static_cast<int>(n);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    const auto* source = static_cast<const TFileSource*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return fstat(source->Fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    const off_t pos = lseek(source->Fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int Interrupted(void* opaque) {
    return static_cast<const TFileSource*>(opaque)->Expired() ? 1 : 0;
}

// Playlists, references and the like never open another file or address.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct TIoDeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct TFormatDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct TCodecDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct TFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct TPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TScaleDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

using TIo = std::unique_ptr<AVIOContext, TIoDeleter>;
using TFormat = std::unique_ptr<AVFormatContext, TFormatDeleter>;
using TCodec = std::unique_ptr<AVCodecContext, TCodecDeleter>;
using TFrame = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacket = std::unique_ptr<AVPacket, TPacketDeleter>;
using TScale = std::unique_ptr<SwsContext, TScaleDeleter>;

// Opens a regular file read-only; devices, pipes and folders are refused, as they could block
// or are no video file.
bool OpenRegularFile(const std::string& name, TFileSource& source) {
    source.Fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (source.Fd < 0) {
        return false;
    }
    struct stat st {};
    return fstat(source.Fd, &st) == 0 && S_ISREG(st.st_mode);
}

TIo MakeIo(TFileSource& source) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return nullptr;
    }
    AVIOContext* io =
        avio_alloc_context(buffer, kIoBufferSize, 0, &source, ReadPacket, nullptr, SeekPacket);
    if (io == nullptr) {
        av_free(buffer);
    }
    return TIo(io);
}

// Single-picture demuxers (JPEG, PNG, BMP, ... read as a one-frame stream) are no video.
bool IsStillImageFormat(const AVInputFormat& format) {
    const std::string_view name = format.name != nullptr ? format.name : "";
    return name == "image2" || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

TFormat OpenContainer(TFileSource& source, AVIOContext& io) {
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return nullptr;
    }
    raw->pb = &io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->io_open = RefuseNestedOpen;
    raw->interrupt_callback.callback = Interrupted;
    raw->interrupt_callback.opaque = &source;
    raw->probesize = kProbeSize;
    raw->format_probesize = static_cast<int>(kProbeSize);
    raw->max_analyze_duration = kAnalyzeDuration;
    raw->max_streams = kMaxStreams;
    // On failure the library frees the context and sets raw to null.
    if (avformat_open_input(&raw, "", nullptr, nullptr) < 0) {
        return nullptr;
    }
    TFormat ctx(raw);
    if (ctx->iformat == nullptr || IsStillImageFormat(*ctx->iformat) ||
        avformat_find_stream_info(ctx.get(), nullptr) < 0) {
        return nullptr;
    }
    return ctx;
}

// The first video stream that is not an attached cover picture and has a decoder; every
// other stream is discarded. -1 when there is none.
int ChooseVideoStream(AVFormatContext& ctx, const AVCodec*& decoder) {
    int chosen = -1;
    for (unsigned i = 0; i < ctx.nb_streams; ++i) {
        AVStream* st = ctx.streams[i];
        st->discard = AVDISCARD_ALL;
        if (chosen >= 0 || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
            continue;
        }
        decoder = avcodec_find_decoder(st->codecpar->codec_id);
        if (decoder != nullptr) {
            chosen = static_cast<int>(i);
            st->discard = AVDISCARD_DEFAULT;
        }
    }
    return chosen;
}

TCodec OpenDecoder(const AVStream& st, const AVCodec& decoder) {
    TCodec cc(avcodec_alloc_context3(&decoder));
    if (!cc || avcodec_parameters_to_context(cc.get(), st.codecpar) < 0) {
        return nullptr;
    }
    cc->thread_count = 1; // the program starts no thread of its own
    cc->max_pixels = kMaxPixels;
    cc->pkt_timebase = st.time_base;
    if (avcodec_open2(cc.get(), &decoder, nullptr) < 0) {
        return nullptr;
    }
    return cc;
}

// Decodes up to the first frame of the stream: reads packets, feeds the stream's own to the
// decoder and drains it at the end of the file. False when no frame came within the bounds.
bool DecodeFirstFrame(AVFormatContext& ctx, AVCodecContext& cc, int stream,
                      const TFileSource& source, AVFrame& frame) {
    TPacket packet(av_packet_alloc());
    if (!packet) {
        return false;
    }
    bool flushed = false;
    for (int packets = 0; packets <= kMaxPackets && !source.Expired();) {
        const int r = avcodec_receive_frame(&cc, &frame);
        if (r == 0) {
            return true;
        }
        if (flushed || r == AVERROR_EOF) {
            return false;
        }
        // Any other answer than "needs input" is a damaged packet: go on with the next one.
        if (av_read_frame(&ctx, packet.get()) < 0) {
            flushed = avcodec_send_packet(&cc, nullptr) >= 0;
            if (!flushed) {
                return false;
            }
            continue;
        }
        ++packets;
        if (packet->stream_index == stream) {
            avcodec_send_packet(&cc, packet.get());
        }
        av_packet_unref(packet.get());
    }
    return false;
}

std::optional<TBitmap24> ToBitmap24(const AVFrame& frame) {
    const Integer width = frame.width;
    const Integer height = frame.height;
    if (width <= 0 || height <= 0 || Int64{width} * height > kMaxPixels || frame.format < 0) {
        return std::nullopt;
    }
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (sws_isSupportedInput(format) == 0) {
        return std::nullopt;
    }
    TScale scale(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24,
                                SWS_BILINEAR, nullptr, nullptr, nullptr));
    TFrame rgb(av_frame_alloc());
    if (!scale || !rgb) {
        return std::nullopt;
    }
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = width;
    rgb->height = height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0 ||
        sws_scale(scale.get(), frame.data, frame.linesize, 0, height, rgb->data, rgb->linesize) !=
            height) {
        return std::nullopt;
    }
    TBitmap24 bitmap;
    bitmap.Width = width;
    bitmap.Height = height;
    const auto row = static_cast<size_t>(width) * 3;
    bitmap.Pixels.resize(row * static_cast<size_t>(height));
    for (Integer y = 0; y < height; ++y) {
        std::memcpy(bitmap.Pixels.data() + row * static_cast<size_t>(y),
                    rgb->data[0] + static_cast<ptrdiff_t>(rgb->linesize[0]) * y, row);
    }
    return bitmap;
}

} // namespace

// 1. Only a regular file is opened, read-only, through the program's own reader: the name is
//    never taken as an address, and the container may open nothing else.
// 2. Opening and probing get kOpenTime, decoding the first frame kGrabTime; past either the
//    library is interrupted and the result is none.
// 3. The picture is the first frame of the first video stream, whatever its size: the frame at
//    position 0 is the one a paused player shows, so there is no later sample to wait for.
// 4. A file without a decodable frame gives none, never an empty picture.
std::optional<TBitmap24> TvxGetVideoInfo::GetVideoFrame(const std::string& InFilename) const {
    SilenceLibraryLog();
    TFileSource source;
    source.Deadline = TClock::now() + kOpenTime;
    if (!OpenRegularFile(InFilename, source)) {
        return std::nullopt;
    }
    TIo io = MakeIo(source);
    if (!io) {
        return std::nullopt;
    }
    TFormat ctx = OpenContainer(source, *io);
    if (!ctx) {
        return std::nullopt;
    }
    const AVCodec* decoder = nullptr;
    const int stream = ChooseVideoStream(*ctx, decoder);
    if (stream < 0) {
        return std::nullopt;
    }
    TCodec cc = OpenDecoder(*ctx->streams[stream], *decoder);
    TFrame frame(av_frame_alloc());
    if (!cc || !frame) {
        return std::nullopt;
    }
    source.Deadline = TClock::now() + kGrabTime;
    if (!DecodeFirstFrame(*ctx, *cc, stream, source, *frame)) {
        return std::nullopt;
    }
    return ToBitmap24(*frame);
}

} // namespace pixmend
