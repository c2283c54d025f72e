/*
 * Turns the parsed settings and the probed inputs into one concrete plan, refusing with a message
 * whatever the chosen codecs or container cannot take. makePlan works in a fixed order. It picks
 * the codecs first, because the frame-size, rate and channel checks consult p.video and p.audio.
 * It settles the sample rate before the MP3/MP2 bitrate tables and the segment sample counts,
 * which read it. layoutFor replays the -vf chain by tracking three things: the stored frame size,
 * the display size and the picture's rectangle. makePlan uses the first input's result as the
 * output frame and places every other input in it, with fitInside or by stretching.
 */
#include "EncodePlan.h"

#include "Chapters.h"
#include "CommandLine.h"

#include <algorithm>
#include <cmath>

namespace encoder {
namespace {

// Comma-separated list for messages; an empty span gives an empty string.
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

// The same for numbers, used to list sample rates and bitrates in messages.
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

// For example {30000, 1001} gives "30000/1001" and {25, 1} gives "25".
std::string rateText(Rational r)
{
    return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Compares by cross-multiplying, with no division, so 50/2 equals 25/1.
bool sameRate(Rational a, Rational b)
{
    return a.num * b.den == b.num * a.den;
}

// Takes the MPEG rate with the smallest distance; on a tie the earlier entry stays because the
// test is strict. Relies on mpegFrameRates() being non-empty.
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
    // Tests the size as it is, then after rounding the defaulted sides down to multiples of 2,
    // then of 4, and stops at the first size checkFrameSize accepts. For example an unstated width
    // of 721 becomes 720. std::max keeps a side of 1 from becoming 0.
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

} // namespace

namespace {

// A side worked out from the other one and proportions, cut to whole pixels as MEncoder does.
double derived(double other, double num, double den)
{
    // For example other 480 with proportions 16:9 gives floor(853.33) = 853. The 1e-9 keeps an
    // exact product from losing a pixel to floating error. It gives 0 when den is not positive.
    return den > 0 ? std::floor(other * num / den + 1e-9) : 0.0;
}

double roundedTo16(double side)
{
    // Nearest multiple of 16, with halves going up and 16 at least: 853 gives 848, 856 gives 864.
    return std::max(16.0, std::floor((side + 8.0) / 16.0) * 16.0);
}

std::string sideText(double w, double h)
{
    return std::to_string(std::lround(w)) + "x" + std::to_string(std::lround(h));
}

} // namespace

// Tries the full width first and, if the picture is then too tall, the full height. For example
// aspect 4/3 in 1920x1080 gives h 1440 > 1080, so 1440x1080 at x 240. An aspect that is not
// positive takes the whole frame.
Placement fitInside(double aspect, int frameWidth, int frameHeight)
{
    double w = frameWidth;
    double h = aspect > 0 ? w / aspect : frameHeight;
    if (h > frameHeight) {
        h = frameHeight;
        w = h * aspect;
    }
    const auto side = [](double v, int frame) {
        // On an even frame side the picture side is rounded to even. On an odd one plain rounding
        // is used, so the clamp can still reach the frame's full odd side.
        long n = frame % 2 == 0 ? 2 * std::lround(v / 2.0) : std::lround(v);
        return int(std::clamp<long>(n, std::min(frame, 2), frame));
    };
    Placement p;
    p.width = side(w, frameWidth);
    p.height = side(h, frameHeight);
    // Halving twice and doubling keeps the offset even, rounding toward zero.
    p.x = (frameWidth - p.width) / 2 / 2 * 2;
    p.y = (frameHeight - p.height) / 2 / 2 * 2;
    return p;
}

FilterLayout layoutFor(const std::vector<VideoFilter>& filters, const InputInfo& input)
{
    FilterLayout out;
    // The frame so far (stored and display size) and the picture's rectangle in it.
    double w = input.width;
    double h = input.height;
    // The display width applies the pixel shape: 720x576 with sample aspect 16/15 shows as
    // 768x576.
    double dw = input.width * input.sampleAspect.value();
    double dh = input.height;
    double px = 0;
    double py = 0;
    double pw = w;
    double ph = h;
    bool widthGiven = false;
    bool heightGiven = false;

    // No filter at all: the upright display size, as scale=0:0.
    const std::vector<VideoFilter> chain =
        filters.empty() ? std::vector<VideoFilter>{VideoFilter{}} : filters;
    // After each filter the stored size, the display size and the picture rectangle all refer to
    // that filter's output.
    for (const VideoFilter& f : chain) {
        switch (f.kind) {
        case VideoFilter::Kind::Scale: {
            // An empty side takes the display side, as 0 does.
            const int sw = f.width.value_or(0);
            const int sh = f.height.value_or(0);
            // A value of -8 or below acts as the value plus 8, and the result is rounded to a
            // multiple of 16; for example -10 works as -2, then is rounded.
            const bool roundWidth = sw <= -8;
            const bool roundHeight = sh <= -8;
            const int bw = roundWidth ? sw + 8 : sw;
            const int bh = roundHeight ? sh + 8 : sh;
            // -2 follows the display proportions (dw:dh), -3 the stored ones (w:h).
            const bool deriveWidth = bw == -2 || bw == -3;
            const bool deriveHeight = bh == -2 || bh == -3;
            if (deriveWidth && deriveHeight) {
                out.error = "the scale can work out one side from the other, not both (scale=" +
                            std::to_string(sw) + ":" + std::to_string(sh) + ")";
                return out;
            }
            // A positive value is the side in pixels and 0 the rounded display side. Any other
            // negative value, such as -1, keeps the current stored side.
            double nw = bw > 0 ? bw : bw == 0 ? std::round(dw) : w;
            double nh = bh > 0 ? bh : bh == 0 ? std::round(dh) : h;
            // For example scale=-2:480 with display 768x576 gives floor(480 * 768 / 576) = 640.
            if (deriveWidth)
                nw = bw == -2 ? derived(nh, dw, dh) : derived(nh, w, h);
            if (deriveHeight)
                nh = bh == -2 ? derived(nw, dh, dw) : derived(nw, h, w);
            if (roundWidth)
                nw = roundedTo16(nw);
            if (roundHeight)
                nh = roundedTo16(nh);
            // Each scale resets these flags, so only the last scale and any expand after it count.
            widthGiven = bw > 0;
            heightGiven = bh > 0;
            // The picture grows with the frame by the same factors in x and y; an empty frame is
            // skipped to avoid dividing by zero.
            if (w > 0 && h > 0) {
                px *= nw / w;
                pw *= nw / w;
                py *= nh / h;
                ph *= nh / h;
            }
            // The display size is left as it was, so a later 0 or -2 still refers to it.
            w = nw;
            h = nh;
            break;
        }
        case VideoFilter::Kind::Dsize: {
            // An absent side is -1, which keeps that side of the stored frame.
            const int sw = f.width.value_or(-1);
            const int sh = f.height.value_or(-1);
            if ((sw == -2 || sw == -3) && (sh == -2 || sh == -3)) {
                out.error = "dsize can work out one side from the other, not both (dsize=" +
                            std::to_string(sw) + ":" + std::to_string(sh) + ")";
                return out;
            }
            double nw = sw > 0 ? sw : sw == 0 ? dw : w;
            double nh = sh > 0 ? sh : sh == 0 ? dh : h;
            if (sw == -2 || sw == -3)
                nw = sw == -2 ? derived(nh, dw, dh) : derived(nh, w, h);
            if (sh == -2 || sh == -3)
                nh = sh == -2 ? derived(nw, dh, dw) : derived(nw, h, w);
            // Bit 2 of the method picks the stored proportions instead of the display ones. With
            // bit 1 clear the box is fitted inside, with it set the box is covered. For example
            // dsize=800:800 with method 0 over a 768x576 display gives 800x600.
            if (f.method >= 0 && nw > 0 && w > 0 && dw > 0) {
                const double aspect = (f.method & 2) ? h / w : dh / dw;
                if ((nh > nw * aspect) != bool(f.method & 1))
                    nh = std::floor(nw * aspect + 1e-9);
                else
                    nw = std::floor(nh / aspect + 1e-9);
                out.keepsProportions = true;
            }
            // Both sides are rounded up to a multiple of round.
            if (f.round > 1) {
                nw = std::ceil(nw / f.round) * f.round;
                nh = std::ceil(nh / f.round) * f.round;
            }
            // dsize changes only the display size; the stored frame and the picture stay.
            dw = nw;
            dh = nh;
            break;
        }
        case VideoFilter::Kind::Expand: {
            const int ew = f.width.value_or(0);
            const int eh = f.height.value_or(0);
            // A negative value adds that many pixels as a border. A positive one is the total
            // side, never less than the current side.
            double nw = ew < 0 ? w - ew : std::max<double>(ew, w);
            double nh = eh < 0 ? h - eh : std::max<double>(eh, h);
            if (f.round > 1) {
                nw = std::ceil(nw / f.round) * f.round;
                nh = std::ceil(nh / f.round) * f.round;
            }
            // A negative offset centres the picture: expand=800:600 on 640x480 puts it at x 80. A
            // given offset is capped at the border's room.
            const double x = f.x < 0 ? std::floor((nw - w) / 2) : std::min<double>(f.x, nw - w);
            const double y = f.y < 0 ? std::floor((nh - h) / 2) : std::min<double>(f.y, nh - h);
            px += x;
            py += y;
            // The display size grows by the same ratio as the stored frame.
            if (w > 0 && h > 0) {
                dw *= nw / w;
                dh *= nh / h;
            }
            widthGiven = widthGiven || ew > 0;
            heightGiven = heightGiven || eh > 0;
            w = nw;
            h = nh;
            out.keepsProportions = true;
            break;
        }
        }
        // Checked after every filter, so a bad middle step is reported even if a later one would
        // undo it.
        if (w < 1 || h < 1 || w > kMaxScaleSide || h > kMaxScaleSide) {
            out.error = "the scale gives a frame of " + sideText(w, h) +
                        " pixels; each side must be from 1 to " + std::to_string(kMaxScaleSide);
            return out;
        }
    }
    out.width = int(std::lround(w));
    out.height = int(std::lround(h));
    out.widthGiven = widthGiven;
    out.heightGiven = heightGiven;
    Placement& p = out.picture;
    // The picture rectangle is rounded and kept inside the frame: each corner inside it, each side
    // at least 1 pixel and never past the right or bottom edge.
    p.x = int(std::clamp<long>(std::lround(px), 0, out.width - 1));
    p.y = int(std::clamp<long>(std::lround(py), 0, out.height - 1));
    p.width = int(std::clamp<long>(std::lround(pw), 1, out.width - p.x));
    p.height = int(std::clamp<long>(std::lround(ph), 1, out.height - p.y));
    return out;
}

Rational defaultFrameRate(const InputInfo& input)
{
    const Rational r = input.frameRate;
    const double v = r.value();
    // The negated test also sends a NaN rate to 25.
    if (!(v > 0.0 && v <= 240.0))
        return {25, 1};
    constexpr Rational usual[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},
                                  {50, 1},       {60000, 1001}, {60, 1}, {15, 1},       {12, 1},
                                  {10, 1},       {20, 1},       {48, 1}, {120, 1}};
    // A rate within 0.01 of a usual one becomes its exact fraction, for example 2997/100 becomes
    // 30000/1001.
    for (Rational u : usual) {
        if (std::abs(u.value() - v) < 0.01)
            return u;
    }
    // Other rates whose denominator is at most 1001 are kept. Larger denominators are rounded to a
    // whole rate, at least 1: 31250/1024 (30.52) gives 31.
    if (r.den <= 1001)
        return r;
    return {std::max(1L, std::lround(v)), 1};
}

// Any count from 8 up, and any count below 1, falls to "7.1".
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

// Each start is the frames before it over the rate. A segment of unknown length (-1 frames) adds
// nothing. With frames 250 and 300 at 25 fps the starts are 0 and 10.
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
    // Gives back the message together with whatever of the plan was filled in so far.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    if (inputs.empty() || inputs.size() != settings.inputs.size())
        return fail("no input file given");
    p.inputs = settings.inputs;
    p.output = settings.output;
    p.container = container;
    std::vector<std::string> times;
    for (const InputInfo& input : inputs)
        times.push_back(input.creationTime);
    p.creationTime = earliestCreationTime(times);

    for (size_t i = 0; i < inputs.size(); ++i) {
        // Every input must have a picture; this is checked before any codec choice.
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
        // VBR sets only the quality and leaves audioBitrate unset, which the LAME bitrate check
        // below relies on.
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
        // Codecs without a bitrate, and PCM above, leave audioBitrate unset.
        if (p.audio->hasBitrate)
            p.audioBitrate = settings.audioBitrate.value_or(kDefaultAudioBitrate);
        break;
    }
    const std::string audioName = p.audio->name == "pcm" ? "PCM" : std::string(p.audio->name);
    if (!holdsAudio(container, p.audio->name))
        return fail("the " + std::string(container.label) + " container cannot hold " + audioName +
                    " audio; it holds " + joined(container.audioCodecs));
    p.audioEncoder = std::string(audioEncoderFor(container, *p.audio));

    // Frame size: the chain run over the first input. Every other input whose chain gives
    // another frame is brought into that one: fitted inside it with its proportions when the
    // chain keeps them, else scaled to it.
    const FilterLayout firstLayout = layoutFor(settings.videoFilters, first);
    if (!firstLayout.error.empty())
        return fail(firstLayout.error);
    p.width = firstLayout.width;
    p.height = firstLayout.height;
    // If no rounding fits, checkFrameSize's own message explains why.
    if (!fitDefaultedSize(*p.video, p.width, p.height, firstLayout.widthGiven,
                          firstLayout.heightGiven))
        return fail(checkFrameSize(*p.video, p.width, p.height));
    for (size_t i = 0; i < inputs.size(); ++i) {
        const FilterLayout layout =
            i == 0 ? firstLayout : layoutFor(settings.videoFilters, inputs[i]);
        if (!layout.error.empty())
            return fail("\"" + settings.inputs[i] + "\": " + layout.error);
        const Placement& picture = layout.picture;
        // A frame that already matches keeps its chain's placement unchanged.
        if (layout.width == p.width && layout.height == p.height) {
            p.pictures.push_back(picture);
        } else if (layout.keepsProportions) {
            p.pictures.push_back(
                fitInside(double(picture.width) / picture.height, p.width, p.height));
        } else {
            // Otherwise the picture is stretched, with x and y scaled separately to the output
            // frame.
            const double sx = double(p.width) / layout.width;
            const double sy = double(p.height) / layout.height;
            Placement scaled;
            scaled.x = int(std::lround(picture.x * sx));
            scaled.y = int(std::lround(picture.y * sy));
            scaled.width = std::clamp(int(std::lround(picture.width * sx)), 1, p.width - scaled.x);
            scaled.height =
                std::clamp(int(std::lround(picture.height * sy)), 1, p.height - scaled.y);
            p.pictures.push_back(scaled);
        }
    }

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
        // A rate picked by default is moved to the nearest MPEG rate rather than refused.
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
        // An empty list means the codec names no rates, so any rate from 8000 to 192000 Hz is
        // taken.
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
        // The first input with sound gives the rate, else 44100; the codec's list then snaps it to
        // the nearest allowed rate.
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
        // The bitrate counts as given if the option belonging to the chosen encoder set it.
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
            // Lengths add up before rounding, and each known segment gets at least one frame. For
            // example 1.01 s twice at 30 fps rounds 30.3 to 30 frames, then 60.6 to 61, so the
            // second segment has 31 frames.
            const long framesAfter = std::max(framesBefore + 1, std::lround(elapsed * fps));
            seg.frames = framesAfter - framesBefore;
            // Samples come from the same frame boundaries. At 48000 Hz those two segments get
            // 48000 and 97600 - 48000 = 49600 samples.
            seg.samples = std::lround(double(framesAfter) / fps * p.sampleRate) -
                          std::lround(double(framesBefore) / fps * p.sampleRate);
            framesBefore = framesAfter;
        } else if (!in.hasAudio) {
            return fail("cannot tell the length of \"" + settings.inputs[i] + "\"");
        }
        p.segments.push_back(seg);
    }
    // Only known segments count toward these totals.
    p.totalDuration = double(framesBefore) / fps;
    p.totalFrames = framesBefore;
    return result;
}

} // namespace encoder
