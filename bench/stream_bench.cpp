// What the library's pixel receiver costs against receivers measured in the same run on
// loopback, the sender on one processor and every receiver on processor 2: the bare baseline
// (recvmmsg, data thrown away), the naive receiver (recvfrom and a copy per datagram), the
// library through its public interface in fast mode, and the Aravis peer. Each row gives
// complete in-order frames per second, datagrams lost and receiver CPU per frame as median
// [range] of several repetitions, paced at 10 Gbit/s and unpaced; the stand-alone receivers
// also drain a socket buffer the sender filled while they were held. A second table sets the
// levers of the library's receive path apart. Every ratio is taken within the run.
//
//   build-perf/bench/stream_bench [--quick] [--no-peer] [--only SECTION]
//
// SECTION: peer, sender, stand-alone, drain, library or levers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_table.hpp"
#include "library_run.hpp"
#include "peer_aravis.hpp"
#include "sender_rate.hpp"
#include "stand_alone_run.hpp"
#include "test_net.hpp"

namespace {

using namespace lunvex;
using namespace lunvex::bench;

constexpr int kApplicationProcessor = 6;  // the frame-checking loop, away from the sender

// The defaults are the full run and --quick replaces part of them. Frames times repetitions gives
// the sample behind a row: a live stand-alone row rests on 32 x 5 = 160 frames, or 16 x 2 = 32
// with --quick.
struct Plan {
    unsigned live_frames = 32, live_reps = 5;
    unsigned drain_frames = 6, drain_reps = 3;
    unsigned paced_library_frames = 200, paced_library_reps = 5;  // 1000 frames from connect
    unsigned unpaced_library_frames = 64, unpaced_library_reps = 5;
    unsigned peer_seconds = 8, peer_reps = 3;
    unsigned lever_frames = 16, lever_reps = 3;
    bool peer = true;
    std::string only;  // one section: peer, sender, stand-alone, drain, library or levers
    // An empty `only` selects every section. Asking for stand-alone brings the drain along, but
    // asking for drain does not bring stand-alone, so the two names are tested separately. The
    // std::string around the literal makes the comparison one of characters; two const char
    // pointers would compare by address.
    bool runs(const char* section) const {
        return only.empty() || only == section ||
               (only == "stand-alone" && section == std::string("drain"));
    }
};

Plan plan_from(int argc, char** argv) {
    Plan plan;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-peer") == 0) plan.peer = false;
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) plan.only = argv[++i];
        if (std::strcmp(argv[i], "--quick") == 0) {
            // drain_frames and lever_frames keep their full values; those sections shrink by
            // repetitions alone. The paced library run drops to 24 x 3 = 72 frames, so its latency
            // median rests on far fewer frames than in the full run.
            plan.live_frames = 16;
            plan.live_reps = plan.drain_reps = plan.lever_reps = plan.peer_reps = 2;
            plan.paced_library_frames = 24;
            plan.unpaced_library_frames = 32;
            plan.paced_library_reps = plan.unpaced_library_reps = 3;
            plan.peer_seconds = 4;
        }
    }
    return plan;
}

// One Aravis mode's outcome. `reps` holds what was measured before a failure and may be empty;
// `note` stays empty unless a run did not take place or completed no frame. main looks at each on
// its own, so a mode can yield a row, a note or both.
struct Peer {
    std::string mode;
    std::vector<Rep> reps;
    std::string note;
};

// Returns nothing when --no-peer or another section's --only rules the peer out. Otherwise there
// is one entry per socket mode, even for a mode that could not run, so that its note still reaches
// the output.
std::vector<Peer> run_peer(const Plan& plan) {
    std::vector<Peer> peers;
    if (!plan.peer || !plan.runs("peer")) return peers;
    for (const bool packet_socket : {true, false}) {
        Peer peer{packet_socket ? "aravis packet socket" : "aravis socket", {}, {}};
        for (unsigned r = 0; r < plan.peer_reps; ++r) {
            const PeerResult result = run_aravis(packet_socket, plan.peer_seconds);
            // A run that did not take place ends this mode's repetitions but keeps those already
            // taken; the other mode is still tried.
            if (!result.ran) {
                peer.note = result.note;
                break;
            }
            peer.reps.push_back({result.frames_per_second,
                                 static_cast<uint64_t>(result.missing_packets),
                                 result.cpu_ms_per_frame});
            // A run without a complete frame still counts as a repetition and enters the median.
            // The note explains it, since print_ratios passes over a peer whose median rate is 0;
            // a cpu_share of 0.97 reads as 97 %.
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

// Filled by the sections that run and printed once all of them have finished. A skipped section
// adds no rows.
struct Results {
    std::vector<Row> rows, drain, levers;
    LibraryResult paced_library, unpaced_library;
    SenderRate sender_unpaced, sender_paced;
};

// A `gbps` of 0 means unpaced. main calls this once per rate: both calls can add live rows, and
// the unpaced one can add the drain rows too. One simulator serves all receivers of a call, one
// after another. If it does not start, this call adds no rows.
void run_stand_alone(const test::NetBlock& net, const Plan& plan, double gbps, Results& out) {
    const auto camera = start_simulator(net, gbps);
    if (!camera) return;
    pin_thread(0, kSenderProcessor);
    const std::string mode = gbps > 0 ? "10Gbit/s" : "unpaced";
    for (const ReceiverKind kind : {ReceiverKind::Bare, ReceiverKind::Naive}) {
        // With --only drain the unpaced call still has to reach the second loop, so the live
        // receivers are left out here and not by main.
        if (!plan.runs("stand-alone")) break;
        const ReceiverSetup setup{kind, 64, true, true};
        out.rows.push_back(row_of(
            mode, kind_name(kind),
            stand_alone_reps(net, *camera, setup, false, false, plan.live_frames, plan.live_reps)));
    }
    if (gbps > 0 || !plan.runs("drain")) return;
    for (const ReceiverKind kind : {ReceiverKind::Bare, ReceiverKind::Naive, ReceiverKind::Scatter,
                                    ReceiverKind::Coalesced}) {
        const bool gro = kind == ReceiverKind::Coalesced;
        // The coalesced receiver gets batch 16 and the library's pause, the same as the first
        // lever in run_levers; the other three get batch 64 and no pause.
        const ReceiverSetup setup{kind, gro ? 16u : 64u, true, true, gro ? kLibraryPause : 0u};
        out.drain.push_back(row_of("drain", kind_name(kind),
                                   stand_alone_reps(net, *camera, setup, true, false,
                                                    plan.drain_frames, plan.drain_reps)));
    }
}

void run_library_rows(const test::NetBlock& net, const Plan& plan, Results& out) {
    pin_thread(0, kApplicationProcessor);
    // The whole results are kept beside their rows because print_ratios also needs the frame
    // counts, the failure text and, from the paced run, the latency samples.
    out.paced_library =
        run_library(net, {10.0, plan.paced_library_frames, plan.paced_library_reps, 16});
    out.rows.push_back(row_of("10Gbit/s", "library", out.paced_library.reps));
    out.unpaced_library =
        run_library(net, {0.0, plan.unpaced_library_frames, plan.unpaced_library_reps, 16});
    out.rows.push_back(row_of("unpaced", "library", out.unpaced_library.reps));
}

// Each lever of the library's receive path on its own, the rest as the library has it: live
// over a fresh ring (the first round meets every page) and draining.
void run_levers(const test::NetBlock& net, const Plan& plan, Results& out) {
    // Read each `setup` against the first lever. Its fields are, in order, receiver kind, batch,
    // SO_RCVBUFFORCE, resident ring, pause in microseconds and cache-line placement; the last is
    // left at its default except in the final lever.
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
    pin_thread(0, kSenderProcessor);
    {
        // The enclosing block ends the life of this handle before the paced simulator is started
        // below. If this one does not start, the whole section stays empty, the paced rows
        // included.
        const auto camera = start_simulator(net, 0.0);
        if (!camera) return;
        for (const Lever& lever : levers) {
            // The two flags after the set-up are drain and fresh ring: live over a fresh ring
            // here, draining without one in the next row.
            out.levers.push_back(row_of("unpaced", lever.name,
                                        stand_alone_reps(net, *camera, lever.setup, false, true,
                                                         plan.lever_frames, plan.lever_reps)));
            out.levers.push_back(row_of("drain", lever.name,
                                        stand_alone_reps(net, *camera, lever.setup, true, false,
                                                         plan.drain_frames, plan.lever_reps)));
        }
    }
    // The pause matters most where the stream comes in bursts: at the link rate.
    const auto paced = start_simulator(net, 10.0);
    if (!paced) return;
    // The empty braces take ReceiverSetup's defaults, so the label holds only as long as those
    // defaults describe the bare receiver.
    out.levers.push_back(
        row_of("10Gbit/s", "bare (baseline)",
               stand_alone_reps(net, *paced, {}, false, true, plan.lever_frames, plan.lever_reps)));
    for (const unsigned pause : {0u, 50u, 200u, 500u, 1000u, 2000u}) {
        const ReceiverSetup setup{ReceiverKind::Coalesced, 16, true, true, pause};
        out.levers.push_back(row_of(
            "10Gbit/s", "pause " + std::to_string(pause) + "us",
            stand_alone_reps(net, *paced, setup, false, true, plan.lever_frames, plan.lever_reps)));
    }
}

// Divides a's median by b's for the chosen field: 2.0 ms against 2.5 ms gives 0.8. A null row, as
// from a section that was not run, or a zero divisor gives 0, which therefore means "not measured"
// and not a target met.
double ratio(const Row* a, const Row* b, Summary Row::*field) {
    return a && b && (b->*field).median > 0 ? (a->*field).median / (b->*field).median : 0;
}

// The targets are text for the reader: no code compares a figure with them, and main's exit status
// does not depend on them.
void print_ratios(const Results& r, const std::vector<Row>& peer_rows) {
    const auto* paced_lib = find_row(r.rows, "10Gbit/s", "library");
    const auto* paced_bare = find_row(r.rows, "10Gbit/s", "bare");
    const auto* lib = find_row(r.rows, "unpaced", "library");
    const auto* bare = find_row(r.rows, "unpaced", "bare");
    const auto* naive = find_row(r.rows, "unpaced", "naive");
    std::printf("\nratios (target)\n");
    std::printf("  10Gbit/s library/bare CPU per frame   %6.3f  (<= 1.0)\n",
                ratio(paced_lib, paced_bare, &Row::cpu));
    std::printf("  unpaced  library/bare CPU per frame   %6.3f  (<= 1.0)\n",
                ratio(lib, bare, &Row::cpu));
    std::printf("  unpaced  library/naive CPU per frame  %6.3f  (<= 0.55)\n",
                ratio(lib, naive, &Row::cpu));
    // Peer rows are labelled unpaced, so they are set against the unpaced library row.
    for (const Row& peer : peer_rows) {
        if (peer.fps.median == 0) continue;  // told in its note
        std::printf("  unpaced  library/%s frames/s %6.2f (>= 4), CPU per frame %6.3f (<= 0.5)\n",
                    peer.receiver.c_str(), ratio(lib, &peer, &Row::fps),
                    ratio(lib, &peer, &Row::cpu));
    }
    const LibraryResult* runs[] = {&r.paced_library, &r.unpaced_library};
    for (const LibraryResult* run : runs) {
        uint64_t lost = 0;
        for (const Rep& rep : run->reps) lost += rep.lost;
        std::printf(
            "  library %s: %u frames sent, %u complete in order (%u checked whole), %u "
            "broken, %u wrong, %llu datagrams lost%s%s\n",
            run == &r.paced_library ? "10Gbit/s" : "unpaced", run->frames_sent,
            run->frames_complete, run->fully_checked, run->broken, run->wrong,
            static_cast<unsigned long long>(lost), run->failure.empty() ? "" : ", ",
            run->failure.c_str());
    }
    // Latency comes from the paced run alone; the unpaced run's samples are not printed.
    const Summary latency = summarise(r.paced_library.latency_us);
    std::printf(
        "  last datagram to frame wait return: median %.0f us [%.0f-%.0f] over %zu "
        "frames (median < 100)\n",
        latency.median, latency.low, latency.high, r.paced_library.latency_us.size());
    // A paced rate of 9.95 Gbit/s prints as -0.50 %, an unpaced one of 25 as 2.50x.
    std::printf(
        "  sender unpaced %.2f Gbit/s = %.2fx line rate (>= 2); paced %.3f Gbit/s over "
        "%.2f s, %+.2f %% (within 1 %%)\n",
        r.sender_unpaced.gbps, r.sender_unpaced.gbps / 10.0, r.sender_paced.gbps,
        r.sender_paced.seconds, (r.sender_paced.gbps / 10.0 - 1.0) * 100.0);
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
    Results results;
    if (plan.runs("sender")) {
        results.sender_unpaced = measure_sender(net, 0.0, 16);
        results.sender_paced = measure_sender(net, 10.0, 11);
    }
    if (plan.runs("stand-alone")) run_stand_alone(net, plan, 10.0, results);
    // runs("drain") also holds for --only stand-alone, so this one call covers the unpaced live
    // rows as well as the drain.
    if (plan.runs("drain")) run_stand_alone(net, plan, 0.0, results);
    if (plan.runs("library")) run_library_rows(net, plan, results);
    if (plan.runs("levers")) run_levers(net, plan, results);
    // The peer was measured first but is listed last; print_ratios still takes its rows
    // separately, to go through them without knowing their names.
    results.rows.insert(results.rows.end(), peer_rows.begin(), peer_rows.end());
    std::printf(
        "loopback, sender on processor %d, receivers on processor %d; lost: datagrams "
        "(library: the kernel's drop count, a coalesced run counting once)\n",
        kSenderProcessor, kReceiverProcessor);
    print_rows("receivers", results.rows);
    print_rows("stand-alone receivers draining a buffer filled while they were held",
               results.drain);
    print_rows("levers of the library's receive path (stand-alone, fresh ring each repetition)",
               results.levers);
    print_ratios(results, peer_rows);
    for (const std::string& note : peer_notes) std::printf("  %s\n", note.c_str());
    return 0;
}
