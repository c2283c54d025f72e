/*
 * Builds the argument lists of the FFmpeg programs from an EncodePlan: two ffprobe listings of an
 * input (its headers, then its packets), the conversion or join itself, a short trial encode, and
 * a stream copy of a kept part. filterGraph() and codecArguments() are the shared pieces.
 * ffmpegArguments() either puts the graph on its command line or leaves it to be read from a pipe,
 * and appends the codec options. trialArguments() uses the same codec options on made-up input.
 * doesTheWorkOf() compares two plans by the graphs they render.
 */
#include "FfmpegArguments.h"

#include <cstdio>

namespace encoder {
namespace {

// Unreduced "num/den", as the filters take it: {30000, 1001} gives "30000/1001".
std::string rate(Rational r)
{
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Three decimals: kProgressPeriod's 0.04 reads "0.040", and a pad of 1.23456 s reads "1.235".
std::string seconds(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

} // namespace

std::string fileUrl(const std::string& path)
{
    return "file:" + path;
}

std::vector<std::string> probeArguments(const std::string& input)
{
    return {"ffprobe",
            "-v",
            "error",
            "-show_entries",
            "format=format_name,duration,start_time:format_tags=creation_time,date:stream=codec_"
            "type,width,height,sample_aspect_ratio,"
            "r_frame_rate,avg_frame_rate,sample_rate,channels,duration,start_time,nb_frames:"
            "stream_disposition=attached_pic:stream_tags=rotate:stream_side_data=rotation",
            "-of",
            "default",
            fileUrl(input)};
}

std::vector<std::string> packetArguments(const std::string& input, double from)
{
    // "+genpts": MPEG program streams leave the presentation time out of pictures that share a
    // packet of the file with another; it is worked out from the pictures' order, as ffmpeg
    // does when it converts them.
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-fflags", "+genpts"};
    // "START%" with no end makes ffprobe read from START to the end of the file.
    if (from > 0)
        args.insert(args.end(), {"-read_intervals", seconds(from) + "%"});
    // "csv=p=0" prints each packet as bare comma-separated fields, and the format's start time as
    // a one-field line after them; that one-field line is how PacketTally::line() tells the two
    // apart.
    args.insert(args.end(), {"-show_entries",
                             "packet=codec_type,pts_time,dts_time,duration_time:format=start_time",
                             "-of", "csv=p=0", fileUrl(input)});
    return args;
}

std::string filterGraph(const EncodePlan& plan)
{
    const std::string size = std::to_string(plan.width) + ":" + std::to_string(plan.height);
    const std::string sr = std::to_string(plan.sampleRate);
    const std::string layout = channelLayoutName(plan.channels);
    std::string graph;
    std::string pads;
    // Each segment gets its own picture chain "[vN]" and sound chain "[aN]"; their pads are
    // collected in segment order for the final concat.
    for (size_t i = 0; i < plan.segments.size(); ++i) {
        const Segment& seg = plan.segments[i];
        const std::string in = std::to_string(seg.input);
        const std::string n = std::to_string(i);
        // A frame count of 0 or less means the segment's length is unknown, so the picture is
        // neither padded nor trimmed.
        const bool known = seg.frames > 0;

        // The picture scaled to its place in the frame, black around it where it does not
        // fill the frame, and square pixels.
        const Placement whole{plan.width, plan.height, 0, 0};
        // pictures is indexed by input, not by segment; an input without an entry fills the whole
        // frame.
        const Placement picture =
            size_t(seg.input) < plan.pictures.size() ? plan.pictures[size_t(seg.input)] : whole;
        // ":V:0" picks the first video stream that is not an attached picture.
        graph += "[" + in + ":V:0]";
        if (picture == whole) {
            graph += "scale=" + size;
        } else {
            graph += "scale=" + std::to_string(picture.width) + ":" +
                     std::to_string(picture.height) + ",pad=" + size + ":" +
                     std::to_string(picture.x) + ":" + std::to_string(picture.y) + ":black";
        }
        // start_time=0 counts the segment's frames from zero, so the frame trim below cuts at the
        // right frame.
        graph += ",setsar=1,fps=" + rate(plan.frameRate) + ":start_time=0";
        // The last frame is cloned for videoPad seconds, or for the segment's length plus one
        // second when no bound is set. This leaves enough frames for trim to stop at exactly
        // seg.frames even where the input's pictures end early.
        if (known) {
            graph += ",tpad=stop_mode=clone:stop_duration=" +
                     seconds(seg.videoPad >= 0 ? seg.videoPad : seg.length + 1.0) +
                     ",trim=end_frame=" + std::to_string(seg.frames);
        }
        graph += "[v" + n + "];";

        if (seg.hasAudio) {
            graph += "[" + in + ":a:0]aresample=" + sr +
                     ":async=1:first_pts=0,aformat=sample_rates=" + sr +
                     ":channel_layouts=" + layout;
            // apad without pad_dur never ends, so atrim is what stops the sound at exactly
            // seg.samples.
            if (known)
                graph += (seg.audioPad >= 0 ? ",apad=pad_dur=" + seconds(seg.audioPad)
                                            : std::string(",apad")) +
                         ",atrim=end_sample=" + std::to_string(seg.samples);
        } else {
            // An input without sound gets silence in the output's rate and layout, cut to the
            // segment's sample count.
            graph += "anullsrc=r=" + sr + ":cl=" + layout +
                     ",atrim=end_sample=" + std::to_string(seg.samples);
        }
        graph += "[a" + n + "];";
        pads += "[v" + n + "][a" + n + "]";
    }
    // With two segments the tail reads "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]";
    // ffmpegArguments() maps [v] and [a].
    graph += pads + "concat=n=" + std::to_string(plan.segments.size()) + ":v=1:a=1[v][a]";
    return graph;
}

std::vector<std::string> codecArguments(const EncodePlan& plan)
{
    std::vector<std::string> args = {"-c:v", std::string(plan.video->encoder)};
    const bool x264 = plan.video->encoder == "libx264";
    // A set bitrate wins; otherwise the encode uses constant quality: CRF 18 for libx264,
    // quantiser 2 for the other encoders.
    if (plan.videoBitrate) {
        args.insert(args.end(), {"-b:v", std::to_string(*plan.videoBitrate)});
    } else if (x264) {
        args.insert(args.end(), {"-crf", "18"});
    } else {
        args.insert(args.end(), {"-q:v", "2"});
    }
    // mbd is passed only to the MPEG video family: 1 gives "bits", 2 gives "rd", and 0 leaves the
    // encoder's default.
    if (plan.video->mpegVideoFamily && plan.macroblockDecision > 0) {
        args.insert(args.end(),
                    {"-mbd", plan.macroblockDecision == 1 ? std::string("bits") : "rd"});
    }
    if (plan.aspect)
        args.insert(args.end(), {"-aspect", std::to_string(plan.aspect->num) + ":" +
                                                std::to_string(plan.aspect->den)});

    args.insert(args.end(), {"-c:a", plan.audioEncoder});
    if (plan.audioQuality)
        args.insert(args.end(), {"-q:a", std::to_string(*plan.audioQuality)});
    // audioBitrate is in kbit/s, hence the "k". "-abr 1" then asks for that bitrate as an average.
    if (plan.audioBitrate)
        args.insert(args.end(), {"-b:a", std::to_string(*plan.audioBitrate) + "k"});
    if (plan.averageBitrate)
        args.insert(args.end(), {"-abr", "1"});
    args.insert(args.end(),
                {"-ar", std::to_string(plan.sampleRate), "-ac", std::to_string(plan.channels)});
    // Without -f, ffmpeg picks the container from the output's extension.
    if (!plan.container.format.empty())
        args.insert(args.end(), {"-f", std::string(plan.container.format)});
    return args;
}

std::vector<std::string> ffmpegArguments(const EncodePlan& plan, const std::string& outputFile,
                                         bool graphFromPipe)
{
    // -y lets ffmpeg write over an existing file without asking, which it could not do with
    // -nostdin.
    std::vector<std::string> args = {
        "ffmpeg",   "-nostdin",  "-hide_banner", "-loglevel",     "error",
        "-nostats", "-progress", "pipe:1",       "-stats_period", seconds(kProgressPeriod),
        "-y"};
    // A global option: read before any input is opened.
    if (graphFromPipe)
        args.insert(args.end(), {"-filter_complex_script", "pipe:3"});
    for (const std::string& input : plan.inputs)
        args.insert(args.end(), {"-i", fileUrl(input)});
    // The chapter file is opened after every media input, so its index is inputs.size(), the
    // number -map_chapters names below.
    if (!plan.chapterFile.empty())
        args.insert(args.end(), {"-f", "ffmetadata", "-i", fileUrl(plan.chapterFile)});
    if (!graphFromPipe)
        args.insert(args.end(), {"-filter_complex", filterGraph(plan)});
    args.insert(args.end(), {"-map", "[v]", "-map", "[a]", "-max_muxing_queue_size", "4096"});
    if (!plan.chapterFile.empty())
        args.insert(args.end(), {"-map_chapters", std::to_string(plan.inputs.size())});
    const std::vector<std::string> codec = codecArguments(plan);
    args.insert(args.end(), codec.begin(), codec.end());
    // MP3's priming starts the sound before 0; AVI's muxer would shift everything by it and
    // add a frame at the start. AVI keeps no time stamps for sound, so nothing needs shifting.
    if (plan.container.kind == ContainerKind::Avi)
        args.insert(args.end(), {"-avoid_negative_ts", "disabled"});
    // The recording time goes where each container keeps it: "creation_time" for MP4,
    // QuickTime and Matroska, ICRD ("date" to FFmpeg) for AVI, so that a converted part
    // carries it on to the join.
    if (!plan.creationTime.empty())
        args.insert(
            args.end(),
            {"-metadata", (plan.container.kind == ContainerKind::Avi ? "date=" : "creation_time=") +
                              plan.creationTime});
    // An empty outputFile means the plan's output is written directly.
    args.push_back(fileUrl(outputFile.empty() ? plan.output : outputFile));
    return args;
}

std::vector<std::string> keptPartArguments(const std::string& part, double seconds,
                                           const std::string& format, const std::string& outputFile)
{
    // Six decimals put the cut within a microsecond of where the pictures end. "0:a?" lets a part
    // without sound be copied too.
    char length[32];
    std::snprintf(length, sizeof length, "%.6f", seconds);
    // The picture and sound only: the chapters' own track of an MP4 is written anew from the
    // chapters as they are cut.
    return {"ffmpeg",
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-i",
            fileUrl(part),
            "-map",
            "0:v",
            "-map",
            "0:a?",
            "-c",
            "copy",
            "-t",
            length,
            "-f",
            format,
            "-y",
            fileUrl(outputFile)};
}

bool doesTheWorkOf(const EncodePlan& given, const EncodePlan& measured)
{
    if (given.segments.size() != measured.segments.size())
        return false;
    // The sound's bound holds 0.1 s of room: 50 ms either way leaves it enough. The picture's
    // holds a frame of the input and one of the output: the given bound may be no shorter.
    const auto closeSound = [](double given, double measured) {
        // Both sound bounds must be set, or both unset (negative). A set bound may lie up to 0.05
        // s either side: 1.00 against 1.04 passes, 1.00 against 1.06 fails.
        return (given < 0) == (measured < 0) && std::abs(given - measured) <= 0.05;
    };
    const auto closePicture = [](double given, double measured) {
        // The given picture bound may not fall short of the measured one (1e-9 absorbs rounding)
        // and may exceed it by at most 0.05 s: 1.20 against 1.18 passes, 1.17 against 1.18 fails.
        return (given < 0) == (measured < 0) && given >= measured - 1e-9 &&
               given - measured <= 0.05;
    };
    // Copies, because the tolerated pads are overwritten below.
    EncodePlan a = given;
    EncodePlan b = measured;
    for (size_t i = 0; i < a.segments.size(); ++i) {
        Segment& x = a.segments[i];
        Segment& y = b.segments[i];
        if (!closePicture(x.videoPad, y.videoPad) || !closeSound(x.audioPad, y.audioPad))
            return false;
        // Once the pads are equal, the graphs can differ only in what must match exactly: sizes,
        // placings, rates, and frame and sample counts.
        x.videoPad = y.videoPad;
        x.audioPad = y.audioPad;
    }
    return filterGraph(a) == filterGraph(b);
}

std::vector<std::string> trialArguments(const EncodePlan& plan, const std::string& trialFile)
{
    const std::string size = std::to_string(plan.width) + "x" + std::to_string(plan.height);
    // The inputs are a 0.2 s colour source at the plan's size and rate, plus silence in its
    // layout. "-t 0.2" ends the otherwise endless silence, and setsar=1 gives square pixels as the
    // main graph does.
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "color=s=" + size + ":r=" + rate(plan.frameRate) + ":d=0.2",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "anullsrc=r=" + std::to_string(plan.sampleRate) +
                                         ":cl=" + channelLayoutName(plan.channels),
                                     "-t",
                                     "0.2",
                                     "-vf",
                                     "setsar=1"};
    // These are the same codec options as the real run, -f included, so the trial exercises the
    // run's encoders and container.
    const std::vector<std::string> codec = codecArguments(plan);
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-y", fileUrl(trialFile)});
    return args;
}

} // namespace encoder
