#include "EncodePlan.h"

#include "CommandLine.h"

#include <algorithm>
#include <cmath>

namespace encoder {
namespace {

std::string joined(std::span<const std::string_view> names)
{
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

std::string joined(const std::vector<int>& values)
{
    std::string out;
    for (int v : values) {
        if (!out.empty())
            out += ", ";
        out += std::to_string(v);
    }
    return out;
}

std::string rateText(Rational r)
{
    return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

bool sameRate(Rational a, Rational b)
{
    return a.num * b.den == b.num * a.den;
}

Rational nearestMpegRate(Rational r)
{
    Rational best = mpegFrameRates().front();
    for (Rational m : mpegFrameRates()) {
        if (std::abs(m.value() - r.value()) < std::abs(best.value() - r.value()))
            best = m;
    }
    return best;
}

// Rounds the sides taken from the input so the codec takes them; explicit sides stay.
bool fitDefaultedSize(const VideoCodec& codec, int& w, int& h, bool wGiven, bool hGiven)
{
    for (int step : {2, 4}) {
        if (checkFrameSize(codec, w, h).empty())
            return true;
        if (!wGiven)
            w = std::max(step, w - w % step);
        if (!hGiven)
            h = std::max(step, h - h % step);
    }
    return checkFrameSize(codec, w, h).empty();
}

// The frame size that scale=W:H asks for, worked out as MEncoder does. Sides given in pixels
// are "given": the codec's rounding leaves them alone.
struct ScaledSize
{
    int width = 0;
    int height = 0;
    bool widthGiven = false;
    bool heightGiven = false;
    std::string error;
};

ScaledSize scaledSize(std::optional<int> wantWidth, std::optional<int> wantHeight,
                      const InputInfo& input)
{
    ScaledSize out;
    // An empty side keeps the input's, as -1 does. -8 to -11 mean 0 to -3, rounded to 16.
    const int w = wantWidth.value_or(-1);
    const int h = wantHeight.value_or(-1);
    const bool roundWidth = w <= -8;
    const bool roundHeight = h <= -8;
    const int baseWidth = roundWidth ? w + 8 : w;
    const int baseHeight = roundHeight ? h + 8 : h;
    out.widthGiven = baseWidth > 0;
    out.heightGiven = baseHeight > 0;

    // The encoder takes every input's pixels as square, so the input's size is also its
    // display size: 0 and -1 both keep the side, -2 and -3 both keep the proportions.
    long width = baseWidth > 0 ? baseWidth : input.width;
    long height = baseHeight > 0 ? baseHeight : input.height;
    const bool deriveWidth = baseWidth == -2 || baseWidth == -3;
    const bool deriveHeight = baseHeight == -2 || baseHeight == -3;
    if (deriveWidth && deriveHeight) {
        out.error =
            "the scale can work out one side from the other, not both (scale=" + std::to_string(w) +
            ":" + std::to_string(h) + ")";
        return out;
    }
    if (deriveWidth && input.height > 0)
        width = height * input.width / input.height;
    if (deriveHeight && input.width > 0)
        height = width * input.height / input.width;
    if (roundWidth)
        width = std::max(16L, (width + 8) / 16 * 16);
    if (roundHeight)
        height = std::max(16L, (height + 8) / 16 * 16);
    if (width < 1 || height < 1 || width > kMaxScaleSide || height > kMaxScaleSide) {
        out.error = "the scale gives a frame of " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels; each side must be from 1 to " +
                    std::to_string(kMaxScaleSide);
        return out;
    }
    out.width = int(width);
    out.height = int(height);
    return out;
}

} // namespace

Rational defaultFrameRate(const InputInfo& input)
{
    const Rational r = input.frameRate;
    const double v = r.value();
    if (!(v > 0.0 && v <= 240.0))
        return {25, 1};
    constexpr Rational usual[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},
                                  {50, 1},       {60000, 1001}, {60, 1}, {15, 1},       {12, 1},
                                  {10, 1},       {20, 1},       {48, 1}, {120, 1}};
    for (Rational u : usual) {
        if (std::abs(u.value() - v) < 0.01)
            return u;
    }
    if (r.den <= 1001)
        return r;
    return {std::max(1L, std::lround(v)), 1};
}

std::string channelLayoutName(int channels)
{
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 3:
        return "2.1";
    case 4:
        return "quad";
    case 5:
        return "5.0";
    case 6:
        return "5.1";
    case 7:
        return "6.1";
    default:
        return "7.1";
    }
}

std::vector<double> segmentStarts(const EncodePlan& plan)
{
    std::vector<double> starts;
    long frames = 0;
    const double fps = plan.frameRate.value() > 0 ? plan.frameRate.value() : 25.0;
    for (const Segment& seg : plan.segments) {
        starts.push_back(double(frames) / fps);
        frames += std::max(0L, seg.frames);
    }
    return starts;
}

PlanResult makePlan(const EncoderSettings& settings, const std::vector<InputInfo>& inputs,
                    const Container& container)
{
    PlanResult result;
    EncodePlan& p = result.plan;
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    if (inputs.empty() || inputs.size() != settings.inputs.size())
        return fail("no input file given");
    p.inputs = settings.inputs;
    p.output = settings.output;
    p.container = container;

    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].hasVideo)
            return fail("\"" + settings.inputs[i] + "\" has no picture");
    }
    const InputInfo& first = inputs.front();

    // Video codec and container.
    p.video = findVideoCodec(settings.videoCodec.empty() ? "mpeg4" : settings.videoCodec);
    if (!holdsVideo(container, p.video->name))
        return fail("the " + std::string(container.label) + " container cannot hold " +
                    std::string(p.video->name) + " video; it holds " +
                    joined(container.videoCodecs));

    // Audio codec and container.
    switch (settings.audioEncoder) {
    case AudioEncoder::Mp3Lame:
        p.audio = findAudioCodec("mp3");
        if (settings.lameMode == LameMode::Vbr) {
            p.audioQuality = settings.lameQuality.value_or(kDefaultLameQuality);
        } else {
            p.audioBitrate = settings.lameBitrate.value_or(kDefaultAudioBitrate);
            p.averageBitrate = settings.lameMode == LameMode::Abr;
        }
        break;
    case AudioEncoder::Pcm:
        p.audio = &pcmCodec();
        break;
    case AudioEncoder::Lavc:
        p.audio = findAudioCodec(settings.audioCodec.empty() ? "mp2" : settings.audioCodec);
        if (p.audio->hasBitrate)
            p.audioBitrate = settings.audioBitrate.value_or(kDefaultAudioBitrate);
        break;
    }
    const std::string audioName = p.audio->name == "pcm" ? "PCM" : std::string(p.audio->name);
    if (!holdsAudio(container, p.audio->name))
        return fail("the " + std::string(container.label) + " container cannot hold " + audioName +
                    " audio; it holds " + joined(container.audioCodecs));
    p.audioEncoder = std::string(audioEncoderFor(container, *p.audio));

    // Frame size.
    const ScaledSize size = scaledSize(settings.width, settings.height, first);
    if (!size.error.empty())
        return fail(size.error);
    p.width = size.width;
    p.height = size.height;
    if (!fitDefaultedSize(*p.video, p.width, p.height, size.widthGiven, size.heightGiven))
        return fail(checkFrameSize(*p.video, p.width, p.height));

    // Frame rate.
    if (settings.frameRate) {
        p.frameRate = *settings.frameRate;
        if (p.video->mpegRatesOnly &&
            std::none_of(mpegFrameRates().begin(), mpegFrameRates().end(),
                         [&](Rational m) { return sameRate(m, p.frameRate); }))
            return fail(std::string(p.video->name) + " cannot use the frame rate " +
                        rateText(p.frameRate) +
                        "; it takes 24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001 or 60");
    } else {
        p.frameRate = defaultFrameRate(first);
        if (p.video->mpegRatesOnly)
            p.frameRate = nearestMpegRate(p.frameRate);
    }

    // Video rate control.
    if (settings.videoBitrateGiven)
        p.videoBitrate = settings.videoBitrate.value_or(kDefaultVideoBitrate);
    p.macroblockDecision = settings.macroblockDecision;
    p.aspect = settings.aspect;
    // FLV1 pictures have no field for an aspect, and the FLV container has none either: the
    // choice would be lost without a word.
    if (p.aspect && p.video->name == "flv")
        return fail("flv video cannot carry an aspect; choose the automatic aspect, or h264 "
                    "video");

    // Sample rate.
    const std::vector<int> rates = allowedSampleRates(container, *p.audio);
    if (settings.sampleRate) {
        p.sampleRate = *settings.sampleRate;
        const bool ok = rates.empty()
                            ? p.sampleRate >= 8000 && p.sampleRate <= 192000
                            : std::find(rates.begin(), rates.end(), p.sampleRate) != rates.end();
        if (!ok)
            return fail(audioName + " audio in " + std::string(container.label) +
                        " cannot use the sample rate " + std::to_string(p.sampleRate) +
                        " Hz; it takes " + (rates.empty() ? "8000 to 192000" : joined(rates)));
    } else {
        const auto withSound = std::find_if(inputs.begin(), inputs.end(),
                                            [](const InputInfo& in) { return in.hasAudio; });
        const int wanted = withSound != inputs.end() ? withSound->sampleRate : 44100;
        p.sampleRate = rates.empty() ? std::clamp(wanted, 8000, 192000) : nearestOf(rates, wanted);
    }

    // Channels.
    const int maxChannels = maxChannelsFor(container, *p.audio);
    if (settings.channels) {
        p.channels = *settings.channels;
        if (p.channels > maxChannels)
            return fail(audioName + " audio in " + std::string(container.label) +
                        " takes at most " + std::to_string(maxChannels) + " channels, not " +
                        std::to_string(p.channels));
    } else {
        p.channels = std::min(kDefaultChannels, maxChannels);
    }

    // LAME encodes a constant bitrate only at its own bitrates for the sample rate: one given
    // that it does not offer is refused rather than changed without a word; the default is
    // brought to the nearest one.
    if (p.audio->name == "mp3" && p.audioBitrate && !p.averageBitrate) {
        const std::vector<int>& lame = lameBitrates(p.sampleRate);
        const bool given = settings.audioEncoder == AudioEncoder::Mp3Lame
                               ? settings.lameBitrate.has_value()
                               : settings.audioBitrate.has_value();
        if (std::find(lame.begin(), lame.end(), *p.audioBitrate) == lame.end()) {
            if (given)
                return fail("MP3 audio at " + std::to_string(p.sampleRate) +
                            " Hz takes the bitrates " + joined(lame) + " kbit/s, not " +
                            std::to_string(*p.audioBitrate));
            p.audioBitrate = nearestOf(lame, *p.audioBitrate);
        }
    }

    // MP2 takes only its fixed bitrates: use the nearest one.
    if (p.audio->name == "mp2" && p.audioBitrate)
        p.audioBitrate = nearestOf(mp2Bitrates(p.sampleRate), *p.audioBitrate);

    // Segments: lengths are laid out on the output's timeline and rounded to whole frames
    // there, so rounding never adds up across many inputs; each segment's sound lasts exactly
    // as long as its pictures, so picture and sound stay in step across every seam.
    const double fps = p.frameRate.value();
    double elapsed = 0.0;
    long framesBefore = 0;
    p.lengthsKnown = true;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputInfo& in = inputs[i];
        Segment seg;
        seg.input = int(i);
        seg.hasAudio = in.hasAudio;
        // A frame of the output and of the input, and the sound codec's frames, go to rounding.
        const double inputFrame = in.frameRate.value() > 0 ? 1.0 / in.frameRate.value() : 0.1;
        if (in.duration > 0 && in.videoLength > 0)
            seg.videoPad = std::max(0.0, in.duration - in.videoLength) + 1.0 / fps + inputFrame;
        if (in.duration > 0 && in.hasAudio && in.audioLength > 0)
            seg.audioPad = std::max(0.0, in.duration - in.audioLength) + 1.0 / fps + 0.1;
        if (in.duration <= 0)
            p.lengthsKnown = false;
        if (in.duration > 0) {
            seg.length = in.duration;
            elapsed += in.duration;
            const long framesAfter = std::max(framesBefore + 1, std::lround(elapsed * fps));
            seg.frames = framesAfter - framesBefore;
            seg.samples = std::lround(double(framesAfter) / fps * p.sampleRate) -
                          std::lround(double(framesBefore) / fps * p.sampleRate);
            framesBefore = framesAfter;
        } else if (!in.hasAudio) {
            return fail("cannot tell the length of \"" + settings.inputs[i] + "\"");
        }
        p.segments.push_back(seg);
    }
    p.totalDuration = double(framesBefore) / fps;
    p.totalFrames = framesBefore;
    return result;
}

} // namespace encoder
