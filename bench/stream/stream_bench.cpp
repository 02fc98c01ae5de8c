// What the library's pixel receiver costs against receivers measured in the same run on
// loopback: the bare baseline (recvmmsg, data thrown away), the naive receiver (recvfrom and a
// copy per datagram), one memcpy of a frame into a cold ring, the library through its public
// interface in fast mode, and the Aravis peer. The contenders of each comparison run in turns,
// each turn on a fresh simulator and a fresh receiver, and each ratio is taken within a round
// before it is summarised (paired_turns.hpp). Rows give complete in-order frames per second,
// datagrams lost and receiver CPU per frame as median [range] over the rounds, paced at
// 10 Gbit/s and unpaced; the latency section follows a frame's last datagram to the return of
// the frame wait; the stand-alone receivers also drain a socket buffer the sender filled while
// they were held; the levers set the library's receive path apart.
//
//   build-perf/bench/stream_bench [--quick] [--no-peer] [--rounds N] [--each-round]
//                                 [--only SECTION]
//
// SECTION: peer, sender, receivers, latency, wake-ups, drain or levers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_table.hpp"
#include "library_run.hpp"
#include "paired_turns.hpp"
#include "peer_aravis.hpp"
#include "ring_copy_run.hpp"
#include "sender_rate.hpp"
#include "stand_alone_run.hpp"
#include "test_net.hpp"
#include "wake_up_probe.hpp"

namespace {

using namespace lunvex;
using namespace lunvex::bench;

struct Plan {
    unsigned rounds = 12;  // turns of every contender in the receivers' comparison
    unsigned unpaced_frames = 16, paced_frames = 12;
    unsigned latency_rounds = 10, latency_frames = 100;  // >= 1000 frames each
    unsigned drain_frames = 6, drain_rounds = 3;
    unsigned peer_seconds = 8, peer_reps = 3;
    unsigned lever_frames = 16, lever_rounds = 3;
    bool peer = true;
    bool each_round = false;  // every round's ratio printed
    std::string only;         // one section (see above)
    bool runs(const char* section) const { return only.empty() || only == section; }
};

Plan plan_from(int argc, char** argv) {
    Plan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool more = i + 1 < argc;
        if (word == "--no-peer") {
            plan.peer = false;
        } else if (word == "--each-round") {
            plan.each_round = true;
        } else if (word == "--only" && more) {
            plan.only = argv[++i];
        } else if (word == "--rounds" && more) {
            plan.rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (word == "--quick") {
            plan.rounds = 3;
            plan.unpaced_frames = plan.paced_frames = 8;
            plan.latency_rounds = 2;
            plan.latency_frames = 30;
            plan.drain_rounds = plan.lever_rounds = plan.peer_reps = 2;
            plan.peer_seconds = 4;
        } else {
            // A mistyped option must not start a quarter of an hour's run without it.
            std::fprintf(stderr,
                         "stream_bench: unknown option %s (see the head of "
                         "bench/stream/stream_bench.cpp)\n",
                         argv[i]);
            std::exit(2);
        }
    }
    return plan;
}

struct Peer {
    std::string mode;
    std::vector<Rep> reps;
    std::string note;
};

std::vector<Peer> run_peer(const Plan& plan) {
    std::vector<Peer> peers;
    if (!plan.peer || !plan.runs("peer")) return peers;
    for (const bool packet_socket : {true, false}) {
        Peer peer{packet_socket ? "aravis packet socket" : "aravis socket", {}, {}};
        for (unsigned r = 0; r < plan.peer_reps; ++r) {
            const PeerResult result = run_aravis(packet_socket, plan.peer_seconds);
            if (!result.ran) {
                peer.note = result.note;
                break;
            }
            peer.reps.push_back({result.frames_per_second,
                                 static_cast<uint64_t>(result.missing_packets),
                                 result.cpu_ms_per_frame});
            if (result.frames_per_second == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "no frame completed, %.0f %% of a processor busy",
                              result.cpu_share * 100);
                peer.note = text;
            }
        }
        peers.push_back(peer);
    }
    return peers;
}

// Each turn a fresh simulator and a fresh receiver, the sender on its processor.
std::function<Rep()> stand_alone_turn(const test::NetBlock& net, double gbps, ReceiverSetup setup,
                                      bool drain, bool fresh, unsigned frames) {
    return [&net, gbps, setup, drain, fresh, frames] {
        const auto camera = start_simulator(net, gbps);
        if (!camera) return Rep{};
        pin_thread(0, kSenderProcessor);
        const std::vector<Rep> reps =
            stand_alone_reps(net, *camera, setup, drain, fresh, frames, 1);
        return reps.empty() ? Rep{} : reps.front();
    };
}

struct Comparison {
    std::vector<Row> rows;
    std::vector<PairRatio> ratios;
};

// Runs the contenders in turns; their rows and the CPU-per-frame ratios `pairs` makes.
Comparison compare(const std::string& mode, const Contenders<Rep>& contenders, unsigned rounds,
                   bool to_first) {
    const auto results = run_in_turns(contenders.turns, rounds);
    Comparison comparison;
    std::vector<std::vector<double>> cpu;
    for (size_t i = 0; i < results.size(); ++i) {
        comparison.rows.push_back(row_of(mode, contenders.names[i], results[i]));
        cpu.push_back(cpu_per_frame(results[i]));
    }
    const std::string what = mode + " CPU/frame";
    comparison.ratios = to_first ? ratios_to_first(what, contenders.names, cpu)
                                 : pair_ratios(what, contenders.names, cpu);
    return comparison;
}

void append(Comparison& into, const Comparison& more) {
    into.rows.insert(into.rows.end(), more.rows.begin(), more.rows.end());
    into.ratios.insert(into.ratios.end(), more.ratios.begin(), more.ratios.end());
}

// What the library's turns delivered, summed over the turns: every frame must be complete.
struct LibraryTotals {
    unsigned sent = 0, complete = 0, broken = 0, wrong = 0;
    uint64_t lost = 0;
    std::string failure;
    void add(const LibraryResult& run) {
        sent += run.frames_sent;
        complete += run.frames_complete;
        broken += run.broken;
        wrong += run.wrong;
        for (const Rep& rep : run.reps) lost += rep.lost;
        if (!run.failure.empty()) failure = run.failure;
    }
};

// The library, the bare and naive receivers and the copy of a frame into a cold ring, in
// turns, at the link rate and unpaced.
Comparison run_receivers(const test::NetBlock& net, const Plan& plan, LibraryTotals& totals) {
    Comparison all;
    for (const double gbps : {10.0, 0.0}) {
        const unsigned frames = gbps > 0 ? plan.paced_frames : plan.unpaced_frames;
        Contenders<Rep> contenders;
        contenders.add("library", [&net, &totals, gbps, frames] {
            pin_thread(0, kApplicationProcessor);
            LibraryOptions options{gbps, frames, 1, 16, false, 1};
            const LibraryResult run = run_library(net, options);
            totals.add(run);
            return run.reps.empty() ? Rep{} : run.reps.front();
        });
        contenders.add("bare", stand_alone_turn(net, gbps, {ReceiverKind::Bare, 64, true, true},
                                                false, false, frames));
        contenders.add("naive", stand_alone_turn(net, gbps, {ReceiverKind::Naive, 64, true, true},
                                                 false, false, frames));
        contenders.add("memcpy", [frames] { return ring_copy_rep(frames); });
        append(all, compare(gbps > 0 ? "10Gbit/s" : "unpaced", contenders, plan.rounds, false));
    }
    return all;
}

Comparison run_drain(const test::NetBlock& net, const Plan& plan) {
    Contenders<Rep> contenders;
    for (const ReceiverKind kind : {ReceiverKind::Bare, ReceiverKind::Naive, ReceiverKind::Scatter,
                                    ReceiverKind::Coalesced}) {
        const bool gro = kind == ReceiverKind::Coalesced;
        const ReceiverSetup setup{kind, gro ? 16u : 64u, true, true, gro ? kLibraryPause : 0u};
        contenders.add(kind_name(kind),
                       stand_alone_turn(net, 0.0, setup, true, false, plan.drain_frames));
    }
    return compare("drain", contenders, plan.drain_rounds, true);
}

// Each lever of the library's receive path on its own, the rest as the library has it: live
// over a fresh ring (the first round meets every page) and draining.
Comparison run_levers(const test::NetBlock& net, const Plan& plan) {
    struct Lever {
        const char* name;
        ReceiverSetup setup;
    };
    // The library's own set-up first, then one change each.
    const Lever levers[] = {
        {"library: gro, batch 16, pause 2ms",
         {ReceiverKind::Coalesced, 16, true, true, kLibraryPause}},
        {"no gro: scatter, batch 64", {ReceiverKind::Scatter, 64, true, true, kLibraryPause}},
        {"no scatter: naive copy", {ReceiverKind::Naive, 1, true, true}},
        {"batch 1", {ReceiverKind::Coalesced, 1, true, true, kLibraryPause}},
        {"batch 4", {ReceiverKind::Coalesced, 4, true, true, kLibraryPause}},
        {"batch 64", {ReceiverKind::Coalesced, 64, true, true, kLibraryPause}},
        {"no pause", {ReceiverKind::Coalesced, 16, true, true, 0}},
        {"pause 50us", {ReceiverKind::Coalesced, 16, true, true, 50}},
        {"no SO_RCVBUFFORCE", {ReceiverKind::Coalesced, 16, false, true, kLibraryPause}},
        {"ring not resident", {ReceiverKind::Coalesced, 16, true, false, kLibraryPause}},
        {"payload places off cache lines",
         {ReceiverKind::Coalesced, 16, true, true, kLibraryPause, false}},
    };
    Contenders<Rep> live, drain;
    for (const Lever& lever : levers) {
        live.add(lever.name,
                 stand_alone_turn(net, 0.0, lever.setup, false, true, plan.lever_frames));
        drain.add(lever.name,
                  stand_alone_turn(net, 0.0, lever.setup, true, false, plan.drain_frames));
    }
    Comparison all = compare("unpaced", live, plan.lever_rounds, true);
    append(all, compare("drain", drain, plan.lever_rounds, true));
    // The pause matters most where the stream comes in bursts: at the link rate.
    Contenders<Rep> paced;
    paced.add("bare (baseline)", stand_alone_turn(net, 10.0, {}, false, true, plan.lever_frames));
    for (const unsigned pause : {0u, 50u, 200u, 500u, 1000u, 2000u}) {
        const ReceiverSetup setup{ReceiverKind::Coalesced, 16, true, true, pause};
        paced.add("pause " + std::to_string(pause) + "us",
                  stand_alone_turn(net, 10.0, setup, false, true, plan.lever_frames));
    }
    append(all, compare("10Gbit/s", paced, plan.lever_rounds, true));
    return all;
}

// Where a frame's announcement spends its time, each candidate measured the same way at the
// link rate: the library through its interface; its receive path stand-alone, with and
// without the pause after a drained socket; and the bare receiver signalling the same kind of
// event to the same kind of waiter, which no code of the library's touches.
struct LatencyRow {
    std::string name;
    std::vector<double> complete_us, returned_us;
};

std::vector<LatencyRow> run_latency(const test::NetBlock& net, const Plan& plan,
                                    LibraryTotals& totals) {
    std::vector<LatencyRow> rows{{"library (interface)", {}, {}},
                                 {"library's path, pause 2ms", {}, {}},
                                 {"library's path, no pause", {}, {}},
                                 {"bare + event", {}, {}}};
    const unsigned frames = plan.latency_frames;
    const auto alone = [&net, frames](ReceiverSetup setup) {
        return [&net, frames, setup] {
            const auto camera = start_simulator(net, 10.0);
            if (!camera) return LatencySamples{};
            pin_thread(0, kSenderProcessor);
            return stand_alone_latency(net, *camera, setup, frames);
        };
    };
    const std::vector<std::function<LatencySamples()>> turns{
        [&net, &totals, frames] {
            pin_thread(0, kApplicationProcessor);
            // A frame whose last datagram left before the wait began tells nothing of how soon
            // the wait returns and is left out (1 in 20 to 1 in 9 at the link rate): a quarter
            // more frames keeps the interface's count at or above the others'.
            const LibraryResult run = run_library(net, {10.0, frames + frames / 4, 1, 16, true, 1});
            totals.add(run);
            return LatencySamples{{}, run.latency_us};
        },
        alone({ReceiverKind::Coalesced, 16, true, true, kLibraryPause}),
        alone({ReceiverKind::Coalesced, 16, true, true, 0}),
        alone({ReceiverKind::Bare, 64, true, true}),
    };
    const auto results = run_in_turns(turns, plan.latency_rounds);
    for (size_t i = 0; i < results.size(); ++i) {
        for (const LatencySamples& samples : results[i]) {
            rows[i].complete_us.insert(rows[i].complete_us.end(), samples.complete_us.begin(),
                                       samples.complete_us.end());
            rows[i].returned_us.insert(rows[i].returned_us.end(), samples.returned_us.begin(),
                                       samples.returned_us.end());
        }
    }
    return rows;
}

void print_latency(const std::vector<LatencyRow>& rows) {
    std::printf(
        "\nlast datagram sent to ... at 10Gbit/s, in us (receiving thread on processor %d, "
        "waiting thread on processor %d)\n%-28s %28s %28s\n",
        kReceiverProcessor, kApplicationProcessor, "receiver", "frame complete: median p99 max",
        "wait returned: median p99 max (frames)");
    for (const LatencyRow& row : rows) {
        const Distribution complete = distribution(row.complete_us);
        const Distribution returned = distribution(row.returned_us);
        std::printf("%-28s %9.0f %8.0f %8.0f   %9.0f %8.0f %8.0f (%zu)\n", row.name.c_str(),
                    complete.median, complete.p99, complete.max, returned.median, returned.p99,
                    returned.max, returned.count);
    }
}

// The same processors' timer wake-ups, the receiver's at its priority, the waiter's at none.
void print_wake_ups(unsigned count) {
    std::printf("\ntimer wake-ups, 1 ms asked, how late in us       median      p99      max\n");
    for (const auto& [processor, steps] :
         {std::pair{kReceiverProcessor, -2}, std::pair{kApplicationProcessor, 0}}) {
        const Distribution late = distribution(wake_up_overshoot_us(processor, steps, count, 1000));
        std::printf("processor %d, priority %+d steps (%zu)            %9.0f %8.0f %8.0f\n",
                    processor, -steps, late.count, late.median, late.p99, late.max);
    }
}

void print_totals(const LibraryTotals& t) {
    std::printf(
        "  library: %u frames sent, %u complete in order, %u broken, %u wrong, %llu datagrams "
        "lost%s%s\n",
        t.sent, t.complete, t.broken, t.wrong, static_cast<unsigned long long>(t.lost),
        t.failure.empty() ? "" : ", ", t.failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Plan plan = plan_from(argc, argv);
    // First, while this process has no other thread: the peer runs in forked namespaces.
    std::vector<Row> peer_rows;
    std::vector<std::string> peer_notes;
    for (const Peer& peer : run_peer(plan)) {
        if (!peer.note.empty()) peer_notes.push_back(peer.mode + ": " + peer.note);
        if (!peer.reps.empty()) peer_rows.push_back(row_of("unpaced", peer.mode, peer.reps));
    }
    test::NetBlock net;
    test::ScopedDataHome home;
    std::printf(
        "loopback; sender on processor %d, receivers on processor %d, the library's frame waits "
        "on processor %d; contenders in turns, rotating; lost: datagrams (library: the kernel's "
        "drop count, a coalesced run counting once)\n",
        kSenderProcessor, kReceiverProcessor, kApplicationProcessor);
    if (plan.runs("sender")) {
        const SenderRate unpaced = measure_sender(net, 0.0, 16);
        const SenderRate paced = measure_sender(net, 10.0, 11);
        std::printf(
            "\nsender unpaced %.2f Gbit/s = %.2fx line rate (>= 2); paced %.3f Gbit/s over "
            "%.2f s, %+.2f %% (within 1 %%)\n",
            unpaced.gbps, unpaced.gbps / 10.0, paced.gbps, paced.seconds,
            (paced.gbps / 10.0 - 1.0) * 100.0);
    }
    LibraryTotals totals;
    if (plan.runs("receivers")) {
        Comparison receivers = run_receivers(net, plan, totals);
        receivers.rows.insert(receivers.rows.end(), peer_rows.begin(), peer_rows.end());
        print_rows("receivers, each figure median [range] over the rounds", receivers.rows);
        std::printf("\n");
        print_pair_ratios(stdout, receivers.ratios, plan.each_round);
    }
    if (plan.runs("latency")) print_latency(run_latency(net, plan, totals));
    if (plan.runs("latency") || plan.runs("wake-ups"))
        print_wake_ups(plan.latency_rounds * plan.latency_frames);
    if (plan.runs("receivers") || plan.runs("latency")) print_totals(totals);
    if (plan.runs("drain")) {
        const Comparison drain = run_drain(net, plan);
        print_rows("stand-alone receivers draining a buffer filled while they were held",
                   drain.rows);
        print_pair_ratios(stdout, drain.ratios, plan.each_round);
    }
    if (plan.runs("levers")) {
        const Comparison levers = run_levers(net, plan);
        print_rows("levers of the library's receive path (stand-alone, fresh ring each turn)",
                   levers.rows);
        print_pair_ratios(stdout, levers.ratios, plan.each_round);
    }
    for (const std::string& note : peer_notes) std::printf("  %s\n", note.c_str());
    return 0;
}
