// The device's speed-ups change no pixel: a scene drawn over several worker
// threads (every draw split, bands of any height) or with the SSE2 pixel
// paths alone has exactly the pixels of one thread, and those are the pixels
// the device has always drawn (a checksum of the scene). The pool runs every
// part of a job.
#include "d3d8drawfixture.h"

#include "platform/d3d8/d3d8device.h"
#include "platform/d3d8/d3d8pixel.h"
#include "platform/d3d8/d3d8workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(WorkerPool, SharesTheWorkAndWaitsForEveryParticipantThatStarted)
{
    for (int threads : {1, 2, 5, 8})
    {
        constexpr int kTasks = 200;
        std::vector<std::atomic<int>> ran(threads), done(kTasks);
        std::atomic<int> next{0}, inside{0};
        d3d8::WorkerPool::instance().run(threads,
                                         [&](int k)
                                         {
                                             ++inside;
                                             ++ran[k];
                                             for (int t; (t = next.fetch_add(1)) < kTasks;)
                                             {
                                                 std::this_thread::sleep_for(
                                                     std::chrono::microseconds(50));
                                                 ++done[t];
                                             }
                                             --inside;
                                         });
        EXPECT_EQ(inside.load(), 0) << threads << " threads: a participant still running";
        EXPECT_EQ(ran[0].load(), 1);
        for (int k = 1; k < threads; ++k)
            EXPECT_LE(ran[k].load(), 1) << threads << " threads, participant " << k;
        for (int t = 0; t < kTasks; ++t)
            EXPECT_EQ(done[t].load(), 1) << "task " << t;
    }
}

TEST(WorkerThreads, FollowTheProcessorsTheProcessMayUse)
{
    struct Case
    {
        const char* quota;
        const char* period;
        int processors;
    };
    // cpu.max text alone, then the older quota and period pair.
    const Case cases[] = {
        {"max 100000\n", "", 0},
        {"200000 100000\n", "", 2},
        {"150000 100000", "", 2},
        {"50000 100000", "", 1},
        {"", "", 0},
        {"garbage", "", 0},
        {"100000 100000 7", "", 0},
        {"-5 100000", "", 0},
        {"100000 0", "", 0},
        {"-1\n", "100000\n", 0},
        {"300000\n", "100000\n", 3},
        {"x", "100000", 0},
        {"99999999999 1", "", 64},
        // Quotas at the top of the type still round up to a whole count.
        {"9223372036854775807 100000", "", 64},
        {"9223372036854775807\n", "9223372036854775807\n", 1},
        {"9223372036854775807\n", "2\n", 64},
        {"9223372036854775808 100000", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d8::quotaProcessors(c.quota, c.period), c.processors)
            << '"' << c.quota << "\" \"" << c.period << '"';

    // The groups of /proc/self/cgroup: a quota binds the group's own
    // processes and every group below it, so the smallest along the path up
    // counts, in either hierarchy.
    const std::map<std::string, std::string> files = {
        {"/sys/fs/cgroup/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/game.slice/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/game.slice/run.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/tight/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/tight/inner/cpu.max", "100000 100000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu/batch/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/batch/job/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/batch/job/cpu.cfs_period_us", "100000\n"},
        // A quota file with no period beside it (unreadable): no quota,
        // whatever the quota file holds.
        {"/sys/fs/cgroup/cpu/odd/cpu.cfs_quota_us", "150000 100000\n"},
    };
    const auto read = [&](const std::string& path)
    {
        const auto at = files.find(path);
        return at == files.end() ? std::string() : at->second;
    };
    const Case groups[] = {
        {"0::/\n", "", 0},
        {"0::/game.slice/run.scope\n", "", 3},
        {"0::/game.slice/run.scope/\n", "", 3},
        {"0::/tight/inner\n", "", 1},
        {"0::/elsewhere/unreadable\n", "", 0},
        {"12:pids:/\n4:cpu,cpuacct:/batch/job\n0::/\n", "", 3},
        {"4:cpuacct,cpu:/batch\n", "", 3},
        {"4:cpuacct:/batch\n", "", 0},
        {"4:cpu:/odd\n", "", 0},
        {"0::/game.slice/../tight/inner\n", "", 0},
        {"0::game.slice\n", "", 0},
        {"garbage\n\n0:\n", "", 0},
        // Both hierarchies: the smaller quota.
        {"4:cpu:/batch\n0::/tight/inner\n", "", 1},
    };
    for (const Case& c : groups)
        EXPECT_EQ(d3d8::groupQuotaProcessors(c.quota, read), c.processors) << '"' << c.quota << '"';

    // Only the quota files of groups under the cgroup root are read: not a
    // path that climbs out of it, nor one a NUL would cut short where the
    // file is opened ("/sys/fs/cgroup/tight" and its quota of one).
    using namespace std::string_literals;
    std::vector<std::string> asked;
    const auto recording = [&](const std::string& path)
    {
        asked.push_back(path);
        return read(path.substr(0, path.find('\0')));
    };
    const std::string strange[] = {
        "0::/tight\0/elsewhere\n"s,
        "0::/tight/../game.slice\n",
        "0::/..\n",
        "4:cpu:/batch\0x\n"s,
    };
    for (const std::string& text : strange)
    {
        asked.clear();
        EXPECT_EQ(d3d8::groupQuotaProcessors(text, recording), 0);
        EXPECT_TRUE(asked.empty()) << asked.front();
    }

    // Pinned to one processor, the default is one drawing thread: more would
    // only take turns on it.
    int pinned = 0, unpinned = 0;
    std::thread probe(
        [&]
        {
            unpinned = d3d8::processorsAvailable();
            cpu_set_t set;
            ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
            int first = 0;
            while (!CPU_ISSET(first, &set))
                ++first;
            CPU_ZERO(&set);
            CPU_SET(first, &set);
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            pinned = d3d8::processorsAvailable();
            if (std::getenv("POMEL_D3D8_THREADS") == nullptr)
            {
                EXPECT_EQ(d3d8::defaultWorkerThreads(), 1);
            }
        });
    probe.join();
    EXPECT_EQ(pinned, 1);
    EXPECT_GE(unpinned, 1);
    EXPECT_LE(unpinned, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

// Sets the processors of every thread of the process (the pool's helpers
// included; threads started later inherit their starter's).
TEST(WorkerPool, HelpersStayOutWhereTheyWouldOnlyTakeTurns)
{
    cpu_set_t every;
    ASSERT_EQ(sched_getaffinity(0, sizeof every, &every), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &every)) cpus.push_back(cpu);
    ASSERT_FALSE(cpus.empty());
    const auto only = [](int cpu)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return set;
    };
    // Runs a job of `threads` whose caller waits (asleep, leaving its
    // processor to the helpers) until `helpers` have joined or a while has
    // passed, then a little longer for any others; answers the helpers that
    // joined.
    const auto helpersJoining = [](int helpers, int threads = 8)
    {
        std::atomic<int> joined{0};
        d3d8::WorkerPool::instance().run(
            threads,
            [&](int k)
            {
                if (k != 0)
                {
                    ++joined;
                    return;
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (joined < helpers && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        return joined.load();
    };

    // Every thread on one processor: the helpers that run while the caller
    // sleeps find its processor taken and stay out.
    pinEveryThread(only(cpus[0]));
    int alone[3];
    for (int& n : alone)
        n = helpersJoining(0);
    pinEveryThread(every);
    for (int n : alone)
        EXPECT_EQ(n, 0);

    // The caller on one processor, the helpers on another: the first helper
    // there joins, the others would take turns with it and stay out.
    if (cpus.size() < 2) GTEST_SKIP() << "one processor";
    pinEveryThread(only(cpus[1]));
    const cpu_set_t callers = only(cpus[0]);
    sched_setaffinity(0, sizeof callers, &callers);
    int beside[3];
    for (int& n : beside)
        n = helpersJoining(1);
    pinEveryThread(every);
    for (int n : beside)
        EXPECT_EQ(n, 1);

    // No more threads than the caller's processors: a helper the scheduler
    // puts on the caller's processor still joins (on a busy machine it is
    // soon moved to another). The caller starts on the helpers' processor.
    pinEveryThread(only(cpus[0]));
    cpu_set_t two = only(cpus[0]);
    CPU_SET(cpus[1], &two);
    sched_setaffinity(0, sizeof two, &two);
    int shared[3];
    for (int& n : shared)
        n = helpersJoining(1, 2);
    pinEveryThread(every);
    for (int n : shared)
        EXPECT_EQ(n, 1);
}

// The times the pool's helpers have gone to sleep and been woken (their
// voluntary context switches, read from /proc); `helpers` counts them.
long helperSleeps(int* helpers = nullptr)
{
    long sum = 0;
    if (helpers != nullptr) *helpers = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "d3d8 worker") continue;
        if (helpers != nullptr) ++*helpers;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sum += std::stol(line.substr(line.find(':') + 1));
    }
    return sum;
}

// Whether every helper is asleep ("S" in its /proc stat) and none has gone
// to sleep again over a few milliseconds.
bool helpersAtRest()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "d3d8 worker") continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name may hold spaces: the state follows its closing bracket.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S')
            return false;
    }
    const long before = helperSleeps();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return helperSleeps() == before;
}

// Waits (a few seconds at most) for the helpers woken by an earlier job to
// finish and sleep: on a busy machine one may start long after its job
// ended, and its going back to sleep would be counted against the next.
void letHelpersSettle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!helpersAtRest() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(WorkerPool, NoHelperIsWokenWhereItCouldOnlyTakeTurns)
{
    // Every thread on one processor: a job of eight runs on its caller, and
    // the seven helpers sleep through it (a woken helper would pre-empt the
    // caller only to find the processor taken).
    cpu_set_t every;
    ASSERT_EQ(sched_getaffinity(0, sizeof every, &every), 0);
    const cpu_set_t one = firstProcessorOf(every);
    std::atomic<int> joined{0};
    const auto job = [&](int k)
    {
        if (k != 0) ++joined;
    };
    d3d8::WorkerPool::instance().run(8, job); // the helpers made
    pinEveryThread(one);
    letHelpersSettle();
    joined = 0;
    int helpers = 0;
    const long before = helperSleeps(&helpers);
    EXPECT_GE(helpers, 7);
    for (int i = 0; i < 50; ++i)
        d3d8::WorkerPool::instance().run(8, job);
    const long woken = helperSleeps() - before;
    const int pinnedParticipants = d3d8::WorkerPool::instance().participants(8);
    pinEveryThread(every);
    EXPECT_EQ(joined.load(), 0);
    EXPECT_EQ(pinnedParticipants, 1) << "a draw would split its rows for helpers that never come";
    EXPECT_LT(woken, 5) << "helpers woken in 50 jobs pinned to one processor";

    // With the processors to use, every job wakes them again.
    if (CPU_COUNT(&every) < 8) return;
    const long unpinned = helperSleeps();
    for (int i = 0; i < 5; ++i)
        d3d8::WorkerPool::instance().run(8, job);
    // A woken helper counts once it sleeps again, which a busy machine may
    // put off for a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (helperSleeps() == unpinned && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(helperSleeps() - unpinned, 0);
}

TEST(WorkerPool, AJobFromASecondThreadRunsOnItsCaller)
{
    // While one job holds the pool, another thread's job runs alone on that
    // thread instead of waiting.
    std::atomic<bool> inside{false}, release{false};
    std::thread holder(
        [&]
        {
            d3d8::WorkerPool::instance().run(2,
                                             [&](int k)
                                             {
                                                 if (k != 0) return;
                                                 inside = true;
                                                 while (!release)
                                                     std::this_thread::yield();
                                             });
        });
    while (!inside)
        std::this_thread::yield();
    std::vector<int> parts;
    d3d8::WorkerPool::instance().run(4, [&](int k) { parts.push_back(k); });
    release = true;
    holder.join();
    EXPECT_EQ(parts, std::vector<int>{0});
}

class WorkerDraw : public DrawTest
{
protected:
    void threads(int n)
    {
        auto* device = static_cast<d3d8::Device*>(dev);
        device->workerThreads = n;
        device->parallelMinPixels = 0;
    }

    // Random overlapping triangles with perspective, through the one-pass
    // path (one stage, bilinear, blended or not) and the general one (two
    // stages, alpha test, fog), depth-tested; answers the back buffer.
    std::vector<DWORD> scene()
    {
        clear(0xff102030);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> pos(-8.0f, 72.0f), depth(0.0f, 1.0f), w(0.3f, 3.0f),
            uv(-2.0f, 2.0f);
        IDirect3DTexture8* tex =
            texture(16, 16, D3DFMT_A8R8G8B8,
                    [](UINT x, UINT y, UINT)
                    { return 0x80000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 16); });
        IDirect3DTexture8* mipped = texture(
            32, 32, D3DFMT_X8R8G8B8,
            [](UINT x, UINT y, UINT l)
            { return (x * 40 + l * 60) << 16 | (y * 50) << 8 | (x ^ y) * 20; },
            0);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        for (int pass = 0; pass < 6; ++pass)
        {
            // Passes 4 and 5: linear between mip levels.
            dev->SetTexture(0, pass >= 4 ? mipped : tex);
            dev->SetTextureStageState(0, D3DTSS_MIPFILTER,
                                      pass >= 4 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
            const bool general = pass == 2 || pass == 3;
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, pass & 1);
            dev->SetTexture(1, general ? tex : nullptr);
            dev->SetTextureStageState(1, D3DTSS_COLOROP,
                                      general ? D3DTOP_MODULATE2X : D3DTOP_DISABLE);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, general);
            dev->SetRenderState(D3DRS_ALPHAREF, 0x30);
            dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            std::vector<Vertex2D> v;
            for (int i = 0; i < 3 * 60; ++i)
            {
                const float rhw = 1.0f / w(random);
                v.push_back({pos(random), pos(random) * 0.75f, depth(random), rhw,
                             static_cast<DWORD>(random()), uv(random), uv(random)});
            }
            draw2D(D3DPT_TRIANGLELIST, 60, v.data());
            // Small triangles too, which meet few bands.
            v.clear();
            for (int i = 0; i < 200; ++i)
            {
                const float x = pos(random), y = pos(random) * 0.75f;
                for (int k = 0; k < 3; ++k)
                    v.push_back({x + float(k & 1) * 3.0f, y + float(k >> 1) * 3.0f, depth(random),
                                 1.0f, static_cast<DWORD>(random()), uv(random), uv(random)});
            }
            draw2D(D3DPT_TRIANGLELIST, 200, v.data());
        }
        return readBackBuffer();
    }

    // Untransformed vertices through a perspective camera that the triangles
    // cross on every side (so some are clipped), as lists, strips and indexed
    // lists, with and without a diffuse colour, two coordinate sets of which
    // stage 0 samples the second; when `general`, stage 0's coordinates go
    // through an identity texture transform, which takes the general vertex
    // path and gives the same coordinates.
    std::vector<DWORD> untransformedScene(IDirect3DTexture8* tex, bool general)
    {
        struct Coloured // FVF 0x242: position, diffuse, two sets
        {
            float x, y, z;
            DWORD colour;
            float u0, v0, u1, v1;
        };
        struct Bare // FVF 0x102: position, one set
        {
            float x, y, z;
            float u, v;
        };
        D3DMATRIX world{}, view{}, projection{}, identity{};
        for (int k = 0; k < 4; ++k)
            world.m[k][k] = view.m[k][k] = identity.m[k][k] = 1.0f;
        world.m[3][0] = 0.3f;
        // A camera turned about y and x, so that every product and sum of
        // the transform rounds.
        const float cy = std::cos(0.3f), sy = std::sin(0.3f), cx = std::cos(0.2f),
                    sx = std::sin(0.2f);
        view.m[0][0] = cy;
        view.m[0][1] = sy * sx;
        view.m[0][2] = -sy * cx;
        view.m[1][1] = cx;
        view.m[1][2] = sx;
        view.m[2][0] = sy;
        view.m[2][1] = -cy * sx;
        view.m[2][2] = cy * cx;
        view.m[3][1] = 0.17f;
        view.m[3][2] = 4.0f;
        // A 90-degree perspective, near 1, far 20.
        projection.m[0][0] = 1.0f;
        projection.m[1][1] = 1.0f;
        projection.m[2][2] = 20.0f / 19.0f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -20.0f / 19.0f;
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &projection);
        dev->SetTransform(D3DTS_TEXTURE0, &identity);
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS,
                                  general ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030, 1.0f, 0);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> xy(-6.0f, 6.0f), z(-4.5f, 8.0f), uv(-2.0f, 2.0f);
        std::vector<Coloured> coloured;
        for (int i = 0; i < 3 * 150; ++i)
            coloured.push_back({xy(random), xy(random), z(random), static_cast<DWORD>(random()),
                                uv(random), uv(random), uv(random), uv(random)});
        std::vector<Bare> bare;
        for (int i = 0; i < 3 * 100; ++i)
            bare.push_back({xy(random), xy(random), z(random), uv(random), uv(random)});
        std::vector<WORD> indices;
        for (int i = 0; i < 3 * 200; ++i)
            indices.push_back(static_cast<WORD>(random() % coloured.size()));
        dev->BeginScene();
        for (int pass = 0; pass < 2; ++pass)
        {
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, pass);
            dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
            dev->SetVertexShader(0x242);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 150, coloured.data(), sizeof(Coloured));
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 100, coloured.data(), sizeof(Coloured));
            dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(coloured.size()), 200,
                                        indices.data(), D3DFMT_INDEX16, coloured.data(),
                                        sizeof(Coloured));
            dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
            dev->SetVertexShader(0x102);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 100, bare.data(), sizeof(Bare));
        }
        dev->EndScene();
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        return readBackBuffer();
    }
};

TEST_F(WorkerDraw, AnyNumberOfThreadsGivesTheOneThreadPixels)
{
    threads(1);
    const std::vector<DWORD> one = scene();
    // The pixels of the device before its vector paths and threads.
    EXPECT_EQ(pixelChecksum(one), 0x2678c8588c8b3aabull) << std::hex << pixelChecksum(one);
    int differentFromClear = 0;
    for (DWORD c : one)
        differentFromClear += (c & 0xffffff) != 0x102030;
    ASSERT_GT(differentFromClear, int(kWidth * kHeight) / 2);
    for (int n : {2, 3, 7, 16})
    {
        threads(n);
        EXPECT_EQ(scene(), one) << n << " threads";
    }
}

TEST_F(WorkerDraw, UntransformedVerticesGiveTheGeneralPathsPixels)
{
    IDirect3DTexture8* tex =
        texture(16, 16, D3DFMT_A8R8G8B8,
                [](UINT x, UINT y, UINT)
                { return 0x90000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 16); });
    threads(1);
    const std::vector<DWORD> general = untransformedScene(tex, true);
    int drawn = 0;
    for (DWORD c : general)
        drawn += (c & 0xffffff) != 0x102030;
    ASSERT_GT(drawn, int(kWidth * kHeight) / 2);
    EXPECT_EQ(untransformedScene(tex, false), general);
    threads(3);
    EXPECT_EQ(untransformedScene(tex, false), general);
}

TEST_F(WorkerDraw, TheSse2PathsGiveTheSamePixels)
{
    threads(1);
    const std::vector<DWORD> widest = scene();
    d3d8::setSimdLimit(d3d8::SimdLevel::Sse2);
    EXPECT_EQ(d3d8::simdLevel(), d3d8::SimdLevel::Sse2);
    const std::vector<DWORD> sse2 = scene();
    threads(3);
    const std::vector<DWORD> sse2Threads = scene();
    d3d8::setSimdLimit(d3d8::SimdLevel::Avx2);
    EXPECT_EQ(sse2, widest);
    EXPECT_EQ(sse2Threads, widest);
}

} // namespace
