#include "fault_text.hpp"

#include <cstdio>
#include <map>
#include <sstream>

#include "checked_number.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::camsim {
namespace {

using protocol::kDatagramsPerFrame;
using protocol::kLastIndex;
using sim::CommandFault;
using sim::CommandRule;
using sim::FaultPlan;
using sim::StreamFaults;

constexpr Range<uint64_t> kIndexRange{0, kLastIndex};
constexpr Range<uint64_t> kFrameCountRange{0, 1000000};
constexpr Range<uint64_t> kMillisecondRange{1, 600000};
constexpr size_t kMaxCommandRules = 256;

// One fault text cut into its name, its positional values and its key=value words.
struct Words {
    std::string name;
    std::vector<std::string> values;
    std::map<std::string, std::string> keys;
};

Words split(std::string_view text) {
    Words words;
    std::istringstream in{std::string(text)};
    std::string word;
    in >> words.name;
    while (in >> word) {
        const size_t equals = word.find('=');
        if (word == "undone")
            words.keys[word] = "";
        else if (equals == std::string::npos)
            words.values.push_back(word);
        else
            words.keys[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return words;
}

// Reading fails by throwing nothing: the first problem is kept and the rest is skipped.
class Reader {
public:
    explicit Reader(const Words& words) : words_(words) {}
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
    }

    uint64_t number(const std::string& name, std::string_view text, Range<uint64_t> range) {
        std::string why;
        const auto value = ok() ? read_unsigned(text, range, why) : std::optional<uint64_t>(0);
        if (!value) fail(refusal(words_.name + " " + name, text, why));
        return value.value_or(0);
    }
    // The positional value `at`, which the fault needs.
    const std::string& value(size_t at, const char* what) {
        static const std::string none;
        if (at < words_.values.size()) return words_.values[at];
        fail(words_.name + ": " + what + " is needed");
        return none;
    }
    std::vector<uint64_t> list(const std::string& text, Range<uint64_t> range, const char* what) {
        std::vector<uint64_t> values;
        std::istringstream in(text);
        std::string item;
        while (ok() && std::getline(in, item, ',')) values.push_back(number("list", item, range));
        if (ok() && values.empty()) fail(words_.name + ": " + what + " is needed");
        if (values.size() > kDatagramsPerFrame)
            fail(words_.name + ": more indices than a frame has");
        return values;
    }
    std::optional<uint64_t> key(const char* name, Range<uint64_t> range) {
        const auto found = words_.keys.find(name);
        if (found == words_.keys.end()) return std::nullopt;
        return number(std::string(name) + "=", found->second, range);
    }
    // Every value and key beyond those the fault takes is an error, not silently ignored.
    void allow(size_t values, std::initializer_list<const char*> keys) {
        if (words_.values.size() > values)
            fail(words_.name + ": unexpected '" + words_.values[values] + "'");
        for (const auto& [name, text] : words_.keys) {
            bool known = false;
            for (const char* allowed : keys) known = known || name == allowed;
            if (!known) fail(words_.name + ": no key '" + name + "' for this fault");
        }
    }

private:
    const Words& words_;
    std::string error_;
};

std::vector<uint32_t> indices(const std::vector<uint64_t>& values) {
    return {values.begin(), values.end()};
}

// The frames a stream fault applies to are shared by all of them.
void read_window(Reader& in, StreamFaults& stream) {
    if (const auto skip = in.key("skip", kFrameCountRange))
        stream.skip_frames = static_cast<unsigned>(*skip);
    if (const auto count = in.key("count", kFrameCountRange))
        stream.frames = static_cast<unsigned>(*count);
}

bool read_stream_fault(const Words& words, Reader& in, StreamFaults& stream) {
    const std::string& name = words.name;
    if (name == "loss") {
        std::string why;
        const std::string& text = in.value(0, "a share from 0 to 1");
        const auto share = in.ok() ? read_real(text, {0.0, 1.0}, why) : std::optional<double>(0);
        if (!share) in.fail(refusal("loss", text, why));
        stream.drop_fraction = share.value_or(0);
        if (const auto seed = in.key("seed", {0, UINT64_MAX})) stream.seed = *seed;
        in.allow(1, {"skip", "count", "seed"});
    } else if (name == "drop" || name == "duplicate" || name == "swap") {
        auto values = indices(in.list(in.value(0, "a list of datagram indices"), kIndexRange,
                                      "a list of datagram indices"));
        auto& target = name == "drop"        ? stream.drop
                       : name == "duplicate" ? stream.duplicate
                                             : stream.swap_with_next;
        if (target.size() + values.size() > kDatagramsPerFrame)
            in.fail(name + ": more indices than a frame has, with those given before");
        target.insert(target.end(), values.begin(), values.end());
        in.allow(1, {"skip", "count"});
    } else if (name == "truncate") {
        const auto index = in.number("index", in.value(0, "a datagram index"), kIndexRange);
        const auto bytes = in.number("bytes", in.value(1, "a length in bytes"),
                                     {0, protocol::kFirstDatagramSize - 1});
        if (stream.truncate.size() >= kDatagramsPerFrame)
            in.fail("truncate: every datagram is truncated already");
        stream.truncate.emplace_back(static_cast<uint32_t>(index), static_cast<size_t>(bytes));
        in.allow(2, {"skip", "count"});
    } else if (name == "cut") {
        stream.vanish_at =
            static_cast<uint32_t>(in.number("index", in.value(0, "a datagram index"), kIndexRange));
        in.allow(1, {"skip", "count"});
    } else if (name == "pause") {
        stream.pause_before =
            static_cast<uint32_t>(in.number("index", in.value(0, "a datagram index"), kIndexRange));
        stream.pause_ms =
            static_cast<unsigned>(in.number("ms", in.value(1, "a pause in ms"), kMillisecondRange));
        in.allow(2, {"skip", "count"});
    } else if (name == "stranger-frame" || name == "flood") {
        (name == "flood" ? stream.stranger_flood : stream.from_stranger) = true;
        in.allow(0, {"skip", "count"});
    } else {
        return false;
    }
    read_window(in, stream);
    return true;
}

struct CommandFaultName {
    const char* name;
    CommandFault fault;
};

constexpr CommandFaultName kCommandFaults[] = {
    {"silence", CommandFault::Silence},
    {"late", CommandFault::LateReply},
    {"wrong-sequence", CommandFault::WrongSequence},
    {"wrong-group", CommandFault::WrongGroup},
    {"wrong-command", CommandFault::WrongCommand},
    {"status", CommandFault::StatusBytes},
    {"short", CommandFault::ShortPayload},
    {"stranger-reply", CommandFault::FromStranger},
    {"extra", CommandFault::ExtraDatagrams},
};

const char* command_fault_name(CommandFault fault) {
    for (const auto& entry : kCommandFaults) {
        if (entry.fault == fault) return entry.name;
    }
    return "?";
}

// The value a command fault takes, if any.
void read_command_value(Reader& in, CommandRule& rule) {
    switch (rule.fault) {
        case CommandFault::LateReply:
            rule.delay_ms = static_cast<unsigned>(
                in.number("ms", in.value(0, "a delay in ms"), kMillisecondRange));
            break;
        case CommandFault::StatusBytes: {
            const auto bytes =
                in.list(in.value(0, "one or two status bytes"), {0, 255}, "a status byte");
            if (bytes.size() > 2) in.fail("status: at most two status bytes");
            if (!in.ok()) break;
            rule.status1 = static_cast<uint8_t>(bytes[0]);
            rule.status2 = static_cast<uint8_t>(bytes.size() > 1 ? bytes[1] : 0);
            break;
        }
        case CommandFault::ShortPayload:
            rule.payload_length = static_cast<size_t>(
                in.number("bytes", in.value(0, "a payload length in bytes"), {0, 65535}));
            break;
        case CommandFault::ExtraDatagrams:
            rule.extra_count = static_cast<unsigned>(
                in.number("count", in.value(0, "a datagram count"), {1, 1000}));
            break;
        default:
            break;
    }
}

void read_command_target(Reader& in, const Words& words, CommandRule& rule) {
    const auto on = words.keys.find("on");
    if (on != words.keys.end()) {
        const size_t dot = on->second.find('.');
        if (dot == std::string::npos) {
            in.fail(words.name + " on=: '" + on->second + "' is not GROUP.COMMAND (as 4.0)");
        } else {
            rule.group = static_cast<uint16_t>(
                in.number("on= group", on->second.substr(0, dot), {0, 65535}));
            rule.command = static_cast<uint8_t>(
                in.number("on= command", on->second.substr(dot + 1), {0, 255}));
        }
    }
    if (const auto skip = in.key("skip", {0, UINT32_MAX})) rule.skip = static_cast<unsigned>(*skip);
    if (const auto count = in.key("count", {0, UINT32_MAX}))
        rule.count = static_cast<unsigned>(*count);
}

// Faults without a value of their own; the rest take one.
bool takes_no_value(CommandFault fault) {
    return fault == CommandFault::Silence || fault == CommandFault::FromStranger ||
           fault == CommandFault::WrongSequence || fault == CommandFault::WrongGroup ||
           fault == CommandFault::WrongCommand;
}

bool read_command_fault(const Words& words, Reader& in, FaultPlan& plan) {
    const CommandFaultName* entry = nullptr;
    for (const auto& candidate : kCommandFaults) {
        if (words.name == candidate.name) entry = &candidate;
    }
    if (entry == nullptr) return false;
    CommandRule rule;
    rule.fault = entry->fault;
    read_command_value(in, rule);
    read_command_target(in, words, rule);
    // "undone": the camera does not carry the command out, as when the request itself is lost.
    rule.apply = words.keys.count("undone") == 0;
    // Every request is matched against every rule: the list stays short.
    if (plan.commands.size() >= kMaxCommandRules)
        in.fail(words.name + ": " + std::to_string(kMaxCommandRules) + " command faults at most");
    in.allow(takes_no_value(rule.fault) ? 0 : 1, {"on", "skip", "count", "undone"});
    plan.commands.push_back(rule);
    return true;
}

bool read_firmware_fault(const Words& words, Reader& in, FaultPlan& plan) {
    if (words.name == "firmware-refuse")
        plan.firmware.refuse_ack = true;
    else if (words.name == "firmware-error")
        plan.firmware.error_bit = true;
    else if (words.name == "firmware-stall")
        plan.firmware.never_finish = true;
    else
        return false;
    in.allow(0, {});
    return true;
}

std::string joined(const std::vector<uint32_t>& values) {
    std::string text;
    // Appended piece by piece: GCC 12 at -O3 reads a "," + temporary chain as an overlapping
    // copy (-Wrestrict), which fails a Release build with warnings as errors.
    for (const uint32_t value : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(value);
    }
    return text;
}

void describe_stream(const StreamFaults& stream, std::vector<std::string>& lines) {
    if (stream.empty()) return;
    const std::string window =
        " skip=" + std::to_string(stream.skip_frames) + " count=" + std::to_string(stream.frames);
    char share[64];
    std::snprintf(share, sizeof share, "%g", stream.drop_fraction);
    if (stream.drop_fraction > 0)
        lines.push_back("loss " + std::string(share) + " seed=" + std::to_string(stream.seed) +
                        window);
    if (!stream.drop.empty()) lines.push_back("drop " + joined(stream.drop) + window);
    if (!stream.duplicate.empty())
        lines.push_back("duplicate " + joined(stream.duplicate) + window);
    if (!stream.swap_with_next.empty())
        lines.push_back("swap " + joined(stream.swap_with_next) + window);
    for (const auto& [index, bytes] : stream.truncate)
        lines.push_back("truncate " + std::to_string(index) + " " + std::to_string(bytes) + window);
    if (stream.vanish_at) lines.push_back("cut " + std::to_string(*stream.vanish_at) + window);
    if (stream.pause_before)
        lines.push_back("pause " + std::to_string(*stream.pause_before) + " " +
                        std::to_string(stream.pause_ms) + window);
    if (stream.from_stranger) lines.push_back("stranger-frame" + window);
    if (stream.stranger_flood) lines.push_back("flood" + window);
}

std::string describe_rule(const CommandRule& rule) {
    std::string line = command_fault_name(rule.fault);
    switch (rule.fault) {
        case CommandFault::LateReply:
            line += " " + std::to_string(rule.delay_ms);
            break;
        case CommandFault::StatusBytes:
            line += " " + std::to_string(rule.status1) + "," + std::to_string(rule.status2);
            break;
        case CommandFault::ShortPayload:
            line += " " + std::to_string(rule.payload_length);
            break;
        case CommandFault::ExtraDatagrams:
            line += " " + std::to_string(rule.extra_count);
            break;
        default:
            break;
    }
    if (rule.group && rule.command)
        line += " on=" + std::to_string(*rule.group) + "." + std::to_string(*rule.command);
    line += " skip=" + std::to_string(rule.skip) + " count=" + std::to_string(rule.count);
    if (!rule.apply) line += " undone";
    return line;
}

}  // namespace

std::vector<std::string> describe_faults(const FaultPlan& plan) {
    std::vector<std::string> lines;
    describe_stream(plan.stream, lines);
    for (const CommandRule& rule : plan.commands) lines.push_back(describe_rule(rule));
    if (plan.firmware.refuse_ack) lines.emplace_back("firmware-refuse");
    if (plan.firmware.error_bit) lines.emplace_back("firmware-error");
    if (plan.firmware.never_finish) lines.emplace_back("firmware-stall");
    return lines;
}

const char* const kFaultHelp =
    "faults (--fault TEXT, or the console's \"fault TEXT\"; each adds to those before):\n"
    "  pixel stream, on every frame unless skip=N (frames sent intact first) and count=N\n"
    "  (frames faulted, 0 = every) say otherwise; the window is shared by all stream faults:\n"
    "    loss SHARE [seed=N]     drops a random share (0 to 1) of the datagrams\n"
    "    drop I[,I...]           drops datagrams I (0 to 14915)\n"
    "    duplicate I[,I...]      sends datagrams I twice\n"
    "    swap I[,I...]           sends datagram I after I+1\n"
    "    truncate I BYTES        sends only BYTES (0 to 8207) of datagram I\n"
    "    cut I                   the frame ends before datagram I\n"
    "    pause I MS              stops MS milliseconds (1 to 600000) before datagram I\n"
    "    stranger-frame          the whole frame from --stranger-ip\n"
    "    flood                   --stranger-ip sends the datagram the host expects next\n"
    "  command replies, to every request unless on=GROUP.COMMAND (as 4.0) names one, after\n"
    "  skip=N matching requests, for count=N of them (0 = every); undone: not carried out:\n"
    "    silence                 no reply\n"
    "    late MS                 the reply MS milliseconds (1 to 600000) late\n"
    "    wrong-sequence | wrong-group | wrong-command   the reply echoes one more\n"
    "    status S1[,S2]          the reply's status bytes (0 to 255)\n"
    "    short BYTES             the reply's payload cut to BYTES (0 to 65535)\n"
    "    stranger-reply          the reply from --stranger-ip\n"
    "    extra N                 N datagrams (1 to 1000) that are no replies, then the reply\n"
    "  firmware update: firmware-refuse | firmware-error | firmware-stall\n"
    "  mute MS                   the camera answers nothing for MS milliseconds (1 to 600000)\n"
    "  unplug MS                 the link gone for MS milliseconds: no reply, no pixel\n"
    "                            datagram (a frame on its way ends); the camera runs on\n"
    "  clear                     no faults\n";

bool needs_stranger(const FaultPlan& plan) {
    bool replies = false;
    for (const CommandRule& rule : plan.commands)
        replies = replies || rule.fault == CommandFault::FromStranger;
    return replies || plan.stream.from_stranger || plan.stream.stranger_flood;
}

FaultPlan operator_plan() {
    FaultPlan plan;
    plan.stream.frames = 0;
    return plan;
}

FaultChange apply_fault(std::string_view text, FaultPlan& plan) {
    const Words words = split(text);
    FaultChange change;
    Reader in(words);
    FaultPlan next = plan;
    if (words.name.empty()) {
        in.fail("fault: a fault is needed (see help)");
    } else if (words.name == "clear") {
        in.allow(0, {});
        next = operator_plan();
    } else if (words.name == "mute" || words.name == "unplug") {
        change.mute_ms =
            static_cast<unsigned>(in.number("ms", in.value(0, "a time in ms"), kMillisecondRange));
        change.unplug = words.name == "unplug";
        in.allow(1, {});
    } else if (!read_stream_fault(words, in, next.stream) && !read_command_fault(words, in, next) &&
               !read_firmware_fault(words, in, next)) {
        in.fail("fault: no fault named '" + words.name + "' (see help)");
    }
    if (!in.ok()) {
        change.error = in.error();
        change.mute_ms.reset();
        change.unplug = false;
        return change;
    }
    plan = std::move(next);
    const auto lines = describe_faults(plan);
    for (const auto& line : lines) change.summary += (change.summary.empty() ? "" : "; ") + line;
    return change;
}

}  // namespace lunvex::camsim
