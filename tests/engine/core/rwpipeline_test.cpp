/*
 * Tests the pipeline compiler, pipeline execution and the heap behind it on a started engine.
 * Pipeline tests build node definitions whose callbacks log to shared globals, add them to a
 * locked pipeline and unlock it, which compiles the graph and initialises the nodes. They then
 * compare the log, the links and the use counts. Cluster tests add tables of what nodes need and
 * supply, and look at the slots these get. Heap tests read block sizes, splits and merges from the
 * heap's own records, ending with a seeded random run.
 */
#include "engine/core/rwpipeline.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rwpipeline_test {

namespace
{
// The plugin is compared too, since an error code means something only together with the plugin
// that raised it.
bool isPlainError(const RwError& error, RwInt32 code)
{
    return error.pluginID == rwCOREPLUGINID && error.errorCode == code;
}

// What the node callbacks saw, in order.
std::vector<std::string> calls;
// The data pointer given to each run of recordBody, one for each "body" entry in the log.
std::vector<void*> executedWith;
// Only ever turned false by the callbacks, so one dirty byte in any node shows until a test or the
// set-up turns it back.
bool privateDataWasZero = true;
// Makes recordPipelineNodeInit report failure after it has logged and filled the private data as
// usual.
bool failPipelineNodeInit = false;

RwInt32 recordBody(RwPipelineNode* node, const RwPipelineNodeParam* params)
{
    calls.push_back(std::string("body ") + node->nodeDef->name);
    executedWith.push_back(params->dataParam);
    return 1;
}

RwInt32 failingBody(RwPipelineNode*, const RwPipelineNodeParam*)
{
    return 0;
}

RwInt32 recordNodeInit(RwNodeDefinition* def)
{
    calls.push_back(std::string("nodeInit ") + def->name);
    return 1;
}

void recordNodeTerm(RwNodeDefinition* def)
{
    calls.push_back(std::string("nodeTerm ") + def->name);
}

RwInt32 recordPipelineNodeInit(RwPipelineNode* node)
{
    calls.push_back(std::string("init ") + node->nodeDef->name);
    const auto* bytes = static_cast<const unsigned char*>(node->privateData);
    // Checks the bytes first and then fills them with 0xAB, so private data that is reused without
    // clearing is caught at the next initialisation. With a size of 0 the loop does not run, and
    // the pointer may be null.
    for (RwUInt32 i = 0; i < node->nodeDef->privateDataSize; ++i)
        if (bytes[i] != 0) privateDataWasZero = false;
    if (bytes != nullptr) std::memset(node->privateData, 0xAB, node->nodeDef->privateDataSize);
    return failPipelineNodeInit ? 0 : 1;
}

void recordPipelineNodeTerm(RwPipelineNode* node)
{
    calls.push_back(std::string("term ") + node->nodeDef->name);
}

// Builds a definition that logs each of its callbacks. The name is kept as a pointer, so it must
// outlive the definition; the tests pass literals.
RwNodeDefinition makeDefinition(const char* name, RwUInt32 outputs = 1, RwUInt32 privateSize = 0)
{
    // Static because the returned definition points at this table, which definitions then share.
    // It describes four outputs; beyond that the definition gets no table and serves to be
    // refused.
    static RwNodeOutput passAll[4] = {{"out0", nullptr, rwCLVALID_PASSTHROUGH},
                                      {"out1", nullptr, rwCLVALID_PASSTHROUGH},
                                      {"out2", nullptr, rwCLVALID_PASSTHROUGH},
                                      {"out3", nullptr, rwCLVALID_PASSTHROUGH}};
    RwNodeDefinition def{};
    def.name = name;
    def.nodeBody = recordBody;
    def.nodeInit = recordNodeInit;
    def.nodeTerm = recordNodeTerm;
    def.pipelineNodeInit = recordPipelineNodeInit;
    def.pipelineNodeTerm = recordPipelineNodeTerm;
    def.numOutputs = outputs;
    def.outputs = outputs <= 4 ? passAll : nullptr;
    def.privateDataSize = privateSize;
    return def;
}

// Lists the nodes in array order, which after a successful unlock is also the order of execution.
std::vector<std::string> nodeNames(const RwPipeline* p)
{
    std::vector<std::string> names;
    for (RwUInt32 i = 0; i < p->numNodes; ++i)
        names.emplace_back(p->nodes[i].nodeDef->name);
    return names;
}

class Pipelines : public StartedEngine
{
protected:
    void SetUp() override
    {
        // The engine starts first, so that whatever its start logs or raises is cleared along with
        // the remains of the previous test.
        StartedEngine::SetUp();
        calls.clear();
        executedWith.clear();
        privateDataWasZero = true;
        failPipelineNodeInit = false;
        takeError();
    }

    RwPipeline* locked()
    {
        RwPipeline* p = RwPipelineCreate();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer does not allow.
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(RwPipelineLock(p), p);
        return p;
    }
};
} // namespace

TEST_F(Pipelines, OneNodeCompilesWithZeroedPrivateDataAndRuns)
{
    RwNodeDefinition def = makeDefinition("nodeA.csl", 0, 13);
    RwPipeline* p = locked();
    // Starts at a value that is no valid index here, so the 0 checked below must have been written
    // by the call.
    RwUInt32 first = 99;
    // The definitions are variable arguments ended by a null. The cast makes that null a pointer;
    // a bare 0 would be passed as an int.
    ASSERT_EQ(RwPipelineAddFragment(p, &first, &def, static_cast<RwNodeDefinition*>(nullptr)), p);
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(RwPipelineUnlock(p), p);

    EXPECT_EQ(p->locked, 0u);
    ASSERT_EQ(p->numNodes, 1u);
    EXPECT_EQ(p->packetNumClusterSlots, 0u);
    EXPECT_NE(p->nodes[0].privateData, nullptr);
    EXPECT_TRUE(privateDataWasZero);
    EXPECT_EQ(calls, (std::vector<std::string>{"nodeInit nodeA.csl", "init nodeA.csl"}));
    // Counts the unlocked pipelines that use the definition. It decides when nodeInit and nodeTerm
    // are due.
    EXPECT_EQ(def.inPipes, 1u);

    int object = 0;
    calls.clear();
    EXPECT_EQ(RwPipelineExecute(p, &object, 0), p);
    EXPECT_EQ(calls, std::vector<std::string>{"body nodeA.csl"});
    EXPECT_EQ(executedWith, std::vector<void*>{&object});

    calls.clear();
    RwPipelineDestroy(p);
    // Teardown mirrors the set-up: the node in the pipeline goes first, then the definition it
    // relied on.
    EXPECT_EQ(calls, (std::vector<std::string>{"term nodeA.csl", "nodeTerm nodeA.csl"}));
    EXPECT_EQ(def.inPipes, 0u);
}

TEST_F(Pipelines, StateErrors)
{
    RwNodeDefinition def = makeDefinition("nodeA.csl");
    RwPipeline* p = RwPipelineCreate();
    ASSERT_NE(p, nullptr);

    // A new pipeline starts unlocked, so both unlocking it and adding to it are refused.
    EXPECT_EQ(RwPipelineUnlock(p), nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINENOTLOCKED));
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr)),
              nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINENOTLOCKED));

    EXPECT_EQ(RwPipelineUnlock(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNULLARG));
    EXPECT_EQ(
        RwPipelineAddFragment(nullptr, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr)),
        nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNULLARG));

    // No definitions: refused without an error.
    ASSERT_EQ(RwPipelineLock(p), p);
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, static_cast<RwNodeDefinition*>(nullptr)), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRNOERROR));

    // An empty pipeline unlocks as it is; unlocking twice is refused.
    EXPECT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(RwPipelineUnlock(p), nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINENOTLOCKED));
    RwPipelineDestroy(p);
    RwPipelineDestroy(nullptr);
}

TEST_F(Pipelines, SixtyFourNodesFitAndOneMoreIsRefused)
{
    // 65 separate copies, because each definition carries its own use count.
    std::vector<RwNodeDefinition> defs(65, makeDefinition("chain.csl"));
    RwPipeline* p = locked();
    // A fragment of 65 is refused whole.
    std::vector<RwNodeDefinition*> list;
    for (auto& d : defs)
        list.push_back(&d);
// A variable argument list cannot be built at run time, so the macro writes out eight arguments at
// a time; eight uses give the 64.
#define D8(i)                                                                                      \
    list[i], list[i + 1], list[i + 2], list[i + 3], list[i + 4], list[i + 5], list[i + 6],         \
        list[i + 7]
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, D8(0), D8(8), D8(16), D8(24), D8(32), D8(40),
                                    D8(48), D8(56), list[64],
                                    static_cast<RwNodeDefinition*>(nullptr)),
              nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINETOOMANYNODES));
    EXPECT_EQ(p->numNodes, 0u);

    ASSERT_EQ(RwPipelineAddFragment(p, nullptr, D8(0), D8(8), D8(16), D8(24), D8(32), D8(40),
                                    D8(48), D8(56), static_cast<RwNodeDefinition*>(nullptr)),
              p);
#undef D8
    EXPECT_EQ(p->numNodes, 64u);
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, list[64], static_cast<RwNodeDefinition*>(nullptr)),
              nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINETOOMANYNODES));
    EXPECT_EQ(p->numNodes, 64u);

    // The chain compiles in order; the last node's output stays open.
    ASSERT_EQ(RwPipelineUnlock(p), p);
    // Covers the links of nodes 0 to 62, each to the next; node 63 has no successor and is checked
    // on its own.
    for (RwUInt32 i = 0; i + 1 < 64; ++i)
        EXPECT_EQ(p->nodes[i].outputs[0], i + 1);
    EXPECT_EQ(p->nodes[63].outputs[0], rwPIPELINENODEUNCONNECTED);
    EXPECT_EQ(defs[0].inPipes, 1u);
    RwPipelineDestroy(p);
}

TEST_F(Pipelines, FragmentThroughANodeWithoutOutputsIsUndone)
{
    RwNodeDefinition sink = makeDefinition("sink.csl", 0);
    RwNodeDefinition next = makeDefinition("next.csl");
    RwNodeDefinition wide = makeDefinition("wide.csl", 33);
    RwPipeline* p = locked();
    ASSERT_EQ(RwPipelineAddFragment(p, nullptr, &next, static_cast<RwNodeDefinition*>(nullptr)), p);

    // `next` would have to hang on an output of `sink`, which has none. Both new nodes are removed
    // again and the node added before keeps its open output.
    EXPECT_EQ(
        RwPipelineAddFragment(p, nullptr, &sink, &next, static_cast<RwNodeDefinition*>(nullptr)),
        nullptr);
    EXPECT_EQ(p->numNodes, 1u);
    EXPECT_EQ(p->nodes[0].outputs[0], rwPIPELINENODEUNCONNECTED);

    // The 33 outputs are refused on their number; the definition has no output table to read.
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, &wide, static_cast<RwNodeDefinition*>(nullptr)),
              nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINETOOMANYOUTPUTS));
    EXPECT_EQ(p->numNodes, 1u);
    RwPipelineDestroy(p);
}

TEST_F(Pipelines, LockDeinitialisesAndUnlockInitialisesAgain)
{
    // Two pipelines share this definition, so its own init and term belong to the first and the
    // last of them.
    RwNodeDefinition shared = makeDefinition("shared.csl", 0, 8);
    RwPipeline* a = locked();
    RwPipeline* b = locked();
    RwPipelineAddFragment(a, nullptr, &shared, static_cast<RwNodeDefinition*>(nullptr));
    RwPipelineAddFragment(b, nullptr, &shared, static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(a), a);
    ASSERT_EQ(RwPipelineUnlock(b), b);
    EXPECT_EQ(shared.inPipes, 2u);

    // The definition is still used by b: no node term.
    calls.clear();
    ASSERT_EQ(RwPipelineLock(a), a);
    EXPECT_EQ(calls, std::vector<std::string>{"term shared.csl"});
    EXPECT_EQ(RwPipelineLock(a), a); // already locked: nothing happens
    EXPECT_EQ(calls.size(), 1u);

    calls.clear();
    // b was the last user, so the definition's nodeTerm follows the node's term.
    ASSERT_EQ(RwPipelineLock(b), b);
    EXPECT_EQ(calls, (std::vector<std::string>{"term shared.csl", "nodeTerm shared.csl"}));
    EXPECT_EQ(shared.inPipes, 0u);

    calls.clear();
    // Judges the next unlock alone. Its node was filled with 0xAB at the first unlock, so memory
    // carried over would turn this false.
    privateDataWasZero = true;
    ASSERT_EQ(RwPipelineUnlock(a), a);
    EXPECT_EQ(calls, (std::vector<std::string>{"nodeInit shared.csl", "init shared.csl"}));
    EXPECT_TRUE(privateDataWasZero); // the old private data (0xAB) is not carried over
    RwPipelineDestroy(a);
    RwPipelineDestroy(b);
    EXPECT_EQ(shared.inPipes, 0u);
}

TEST_F(Pipelines, FailedInitialisationLeavesThePipelineLockedAndBalanced)
{
    RwNodeDefinition first = makeDefinition("first.csl");
    RwNodeDefinition second = makeDefinition("second.csl", 0);
    RwPipeline* p = locked();
    RwPipelineAddFragment(p, nullptr, &first, &second, static_cast<RwNodeDefinition*>(nullptr));

    // Nodes are initialised last first; the first node's init fails.
    second.pipelineNodeInit = nullptr;
    failPipelineNodeInit = true;
    EXPECT_EQ(RwPipelineUnlock(p), nullptr);
    EXPECT_EQ(p->locked, 1u);
    EXPECT_EQ(first.inPipes, 0u);
    EXPECT_EQ(second.inPipes, 0u);
    // The undoing runs the other way. `first` gets no term because its own init failed, only
    // nodeTerm for its definition. `second` gets both: having no init callback counts as being
    // initialised.
    EXPECT_EQ(calls, (std::vector<std::string>{"nodeInit second.csl", "nodeInit first.csl",
                                               "init first.csl", "nodeTerm first.csl",
                                               "term second.csl", "nodeTerm second.csl"}));

    // Still editable, and it compiles once the init succeeds.
    failPipelineNodeInit = false;
    EXPECT_EQ(nodeNames(p), (std::vector<std::string>{"first.csl", "second.csl"}));
    EXPECT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(first.inPipes, 1u);
    RwPipelineDestroy(p);
}

TEST_F(Pipelines, NodesArePlacedInExecutionOrder)
{
    RwNodeDefinition a = makeDefinition("a.csl"), b = makeDefinition("b.csl"),
                     c = makeDefinition("c.csl");
    RwPipeline* p = locked();
    RwUInt32 index = 0;
    // c is added first, so it sits at 0, with a at 1 and b at 2. The second fragment is linked
    // only within itself, which leaves b's output open.
    RwPipelineAddFragment(p, nullptr, &c, static_cast<RwNodeDefinition*>(nullptr));
    RwPipelineAddFragment(p, &index, &a, &b, static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(index, 1u);

    // c has no input yet.
    p->entryPoint = 1;
    // From the entry at a the graph reaches b and stops, so c is neither the entry nor fed by
    // another node.
    EXPECT_EQ(RwPipelineUnlock(p), nullptr);
    EXPECT_TRUE(isPlainError(takeError(), rwERRPIPELINENODEWITHOUTINPUT));

    // a -> b -> c, entered at a.
    p->nodes[2].outputs[0] = 0;
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(nodeNames(p), (std::vector<std::string>{"a.csl", "b.csl", "c.csl"}));
    // Sorting moves a from 1 to 0, b from 2 to 1 and c from 0 to 2. Links and the entry point hold
    // array indices, so they have to be renumbered with the nodes.
    EXPECT_EQ(p->nodes[0].outputs[0], 1u);
    EXPECT_EQ(p->nodes[1].outputs[0], 2u);
    EXPECT_EQ(p->entryPoint, 0u);

    // The module runs only the first node's body.
    RwPipelineExecute(p, nullptr, 0);
    EXPECT_EQ(calls.back(), "body a.csl");

    RwUInt32 found = 0;
    // A null start searches from the first node.
    EXPECT_EQ(RwPipelineFindNamedNode(p, "c.csl", nullptr, &found), &p->nodes[2]);
    EXPECT_EQ(found, 2u);
    // The search begins after the node given, so a.csl at index 0 is not found from itself. A miss
    // also overwrites the index.
    EXPECT_EQ(RwPipelineFindNamedNode(p, "a.csl", &p->nodes[0], &found), nullptr);
    EXPECT_EQ(found, rwPIPELINENODEUNCONNECTED);
    EXPECT_EQ(RwPipelineFindNamedNode(p, "nodeNone.csl", nullptr, &found), nullptr);
    EXPECT_EQ(found, rwPIPELINENODEUNCONNECTED);
    RwPipelineDestroy(p);
}

TEST_F(Pipelines, GraphErrors)
{
    RwNodeDefinition a = makeDefinition("a.csl"), b = makeDefinition("b.csl", 2);
    struct Case
    {
        const char* what;
        // Edits the graph after the fragment a -> b is in place and while the pipeline is still
        // locked. The lambdas capture nothing, so they fit a plain function pointer.
        void (*edit)(RwPipeline*);
        RwInt32 code;
    };
    // Feeding the entry closes a loop as well, but it is reported as a bad entry, because the
    // entry may have no input. Index 2 is just past the two nodes.
    const Case cases[] = {
        {"b feeds itself", [](RwPipeline* p) { p->nodes[1].outputs[1] = 1; }, rwERRPIPELINECYCLE},
        {"b feeds the entry", [](RwPipeline* p) { p->nodes[1].outputs[0] = 0; },
         rwERRPIPELINEBADENTRY},
        {"entry past the end", [](RwPipeline* p) { p->entryPoint = 2; }, rwERRPIPELINEBADENTRY},
    };
    for (const Case& c : cases)
    {
        RwPipeline* p = locked();
        RwPipelineAddFragment(p, nullptr, &a, &b, static_cast<RwNodeDefinition*>(nullptr));
        c.edit(p);
        EXPECT_EQ(RwPipelineUnlock(p), nullptr) << c.what;
        EXPECT_TRUE(isPlainError(takeError(), c.code)) << c.what;
        // A refused graph stays locked, and so open to further edits.
        EXPECT_EQ(p->locked, 1u) << c.what;
        RwPipelineDestroy(p);
    }
    // Compilation failed before any definition was taken into use, or gave back what it took, so
    // both counts are 0.
    EXPECT_EQ(a.inPipes + b.inPipes, 0u);
}

TEST_F(Pipelines, ExecutionReportsAFailingBody)
{
    RwNodeDefinition def = makeDefinition("fails.csl", 0);
    def.nodeBody = failingBody;
    RwPipeline* p = locked();
    RwPipelineAddFragment(p, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr));
    // An unlocked pipeline is needed to execute, so this null comes from the state and the one
    // below from the body's return value of 0.
    EXPECT_EQ(RwPipelineExecute(p, nullptr, 0), nullptr); // still locked
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(RwPipelineExecute(p, nullptr, 0), nullptr);
    RwPipelineDestroy(p);
}

// Clusters: no node of the engine declares any, but the compiler gives them
// slots all the same.
namespace
{
// Nodes name a cluster by the address of its definition, so all references to X must point at this
// one object.
RwClusterDefinition clusterX{"X", 4, 0}, clusterY{"Y", 4, 0};

// A node definition together with the tables it points to. The pointers lead into the object
// itself, so it must not be copied or moved, and it has to outlive the pipelines that use it.
struct ClusterNodes
{
    // Both clusters are listed, but only the first `clusters` of them count: a node built with 1
    // knows of X alone.
    RwClusterRef refs[2] = {{&clusterX, 0, 0}, {&clusterY, 0, 0}};
    RwUInt32 requirements[2] = {rwCLREQ_DONTWANT, rwCLREQ_DONTWANT};
    RwUInt32 dispositions[2] = {rwCLVALID_PASSTHROUGH, rwCLVALID_PASSTHROUGH};
    // The first value is the disposition of each known cluster in turn, the second that of
    // clusters the node does not list.
    RwNodeOutput output{"out", dispositions, rwCLVALID_PASSTHROUGH};
    RwNodeDefinition def{};

    ClusterNodes(const char* name, RwUInt32 clusters, RwUInt32 outputs)
    {
        // Replaces makeDefinition's shared output table with the one output here, so `outputs` may
        // be 0 or 1.
        def = makeDefinition(name, outputs);
        def.numClustersOfInterest = clusters;
        def.clustersOfInterest = refs;
        def.inputRequirements = requirements;
        def.outputs = &output;
    }
};
} // namespace

TEST_F(Pipelines, ClustersGetSlotsAndTheEntryListsWhatItNeeds)
{
    // source supplies X and passes Y on; sink requires X and Y.
    ClusterNodes source("source.csl", 1, 1), sink("sink.csl", 2, 0);
    // The source now supplies X itself. It does not list Y, which therefore follows its default
    // and passes through.
    source.dispositions[0] = rwCLVALID_VALID;
    sink.requirements[0] = rwCLREQ_REQUIRED;
    sink.requirements[1] = rwCLREQ_OPTIONAL;
    RwPipeline* p = locked();
    RwPipelineAddFragment(p, nullptr, &source.def, &sink.def,
                          static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(p), p);

    EXPECT_EQ(p->packetNumClusterSlots, 2u);
    // The sink knows both clusters, so its table gives the slot of each; the numbers themselves
    // are left to the compiler.
    const RwUInt32 slotX = p->nodes[1].inputToClusterSlot[0];
    const RwUInt32 slotY = p->nodes[1].inputToClusterSlot[1];
    EXPECT_NE(slotX, slotY);
    EXPECT_EQ(p->nodes[0].inputToClusterSlot[0], slotX); // the same stretch of X
    EXPECT_EQ(p->nodes[0].slotClusterRefs[slotX], &clusterX);
    // Entry 1 + slot tells where a slot's cluster goes on from the node. X leaves the source
    // through its one output, giving 1, and ends at the sink, giving 0.
    EXPECT_EQ(p->nodes[0].slotsContinue[1 + slotX], 1u);
    EXPECT_EQ(p->nodes[1].slotsContinue[1 + slotX], 0u);
    // Only Y has to come in with the packet.
    ASSERT_EQ(p->numInputRequirements, 1u);
    // The source produces X, so X asks nothing of the caller even though the sink requires it.
    EXPECT_EQ(p->inputRequirements[0].clusterDef, &clusterY);
    EXPECT_EQ(p->inputRequirements[0].rqdOrOpt, static_cast<RwUInt32>(rwCLREQ_OPTIONAL));
    EXPECT_EQ(p->inputRequirements[0].slotIndex, slotY);
    RwPipelineDestroy(p);
}

TEST_F(Pipelines, ClusterErrors)
{
    struct Case
    {
        const char* what;
        void (*edit)(ClusterNodes& source, ClusterNodes& sink);
        RwInt32 code;
    };
    // The first case breaks the path between two valid nodes; the other two spoil the sink's own
    // list of clusters.
    const Case cases[] = {
        {"required cluster dropped",
         [](ClusterNodes& source, ClusterNodes& sink)
         {
             source.dispositions[0] = rwCLVALID_INVALID;
             sink.requirements[0] = rwCLREQ_REQUIRED;
         },
         rwERRPIPELINECLUSTERDROPPED},
        {"null cluster",
         [](ClusterNodes&, ClusterNodes& sink) { sink.refs[1].clusterDef = nullptr; },
         rwERRPIPELINECLUSTERNULL},
        {"cluster twice",
         [](ClusterNodes&, ClusterNodes& sink) { sink.refs[1].clusterDef = &clusterX; },
         rwERRPIPELINECLUSTERTWICE},
    };
    for (const Case& c : cases)
    {
        // Fresh nodes for each case, so that one case's edit does not leak into the next.
        ClusterNodes source("source.csl", 1, 1), sink("sink.csl", 2, 0);
        c.edit(source, sink);
        RwPipeline* p = locked();
        RwPipelineAddFragment(p, nullptr, &source.def, &sink.def,
                              static_cast<RwNodeDefinition*>(nullptr));
        EXPECT_EQ(RwPipelineUnlock(p), nullptr) << c.what;
        EXPECT_TRUE(isPlainError(takeError(), c.code)) << c.what;
        RwPipelineDestroy(p);
    }

    // An optional cluster dropped on the way is simply not carried.
    ClusterNodes source("source.csl", 1, 1), sink("sink.csl", 1, 0);
    source.dispositions[0] = rwCLVALID_INVALID;
    sink.requirements[0] = rwCLREQ_OPTIONAL;
    RwPipeline* p = locked();
    RwPipelineAddFragment(p, nullptr, &source.def, &sink.def,
                          static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(p), p);
    // X needs no slot: the source ends it and the sink can do without, so the sink sees its input
    // as unconnected.
    EXPECT_EQ(p->packetNumClusterSlots, 0u);
    EXPECT_EQ(p->nodes[1].inputToClusterSlot[0], rwPIPELINENODEUNCONNECTED);
    RwPipelineDestroy(p);
}

// Heap -------------------------------------------------------------------------

namespace
{
class Heap : public StartedEngine
{
protected:
    // A heap whose first free block has exactly `payload` bytes.
    RwHeap* heapWithFreeBlock(RwUInt32 payload)
    {
        // The super-block's own bookkeeping is added on top, so that exactly `payload` bytes are
        // left for the one free block.
        RwHeap* heap = RwHeapCreate(payload + rwHEAPSUPERBLOCKOVERHEAD);
        EXPECT_NE(heap, nullptr);
        // entriesUsed counts the table of free blocks, not allocations, so a new heap has 1.
        EXPECT_EQ(heap->entriesUsed, 1u);
        EXPECT_EQ(heap->freeBlocks[0].size, payload);
        return heap;
    }

    static RwUInt32 payloadSize(void* block)
    {
        // The header lies directly before the payload, so one step back from the block's address
        // reaches its size.
        return (static_cast<RwHeapBlockHeader*>(block) - 1)->size;
    }
};
} // namespace

TEST_F(Heap, AllocationSizesAndSplits)
{
    struct Case
    {
        // `taken` is the payload the block really gets; `freeLeft` is the size of the free block
        // that remains, 0 for none.
        RwUInt32 request, taken, freeLeft;
    };
    // A split costs 32 bytes for the new header. Request 1 takes 32 and leaves 1024 - 32 - 32 =
    // 960. Request 768 leaves 256, or 224 after the header; 800 would leave 224 before it, which
    // is not split off.
    const Case cases[] = {
        {1, 32, 1024 - 32 - 32},                               // rounded to 32, the rest split off
        {32, 32, 1024 - 32 - 32}, {768, 768, 1024 - 768 - 32}, // 256 left: still split
        {800, 1024, 0},                                        // 224 left: the whole block
        {1024, 1024, 0},
    };
    for (const Case& c : cases)
    {
        RwHeap* heap = heapWithFreeBlock(1024);
        void* block = RwHeapAlloc(heap, c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
        EXPECT_EQ(payloadSize(block), c.taken) << c.request;
        EXPECT_EQ(heap->entriesUsed, c.freeLeft != 0 ? 1u : 0u) << c.request;
        if (c.freeLeft != 0)
        {
            EXPECT_EQ(heap->freeBlocks[0].size, c.freeLeft) << c.request;
        }
        EXPECT_TRUE(heap->dirty);
        RwHeapDestroy(heap);
    }
}

TEST_F(Heap, FreeMergesNeighboursAndResetEmpties)
{
    RwHeap* heap = heapWithFreeBlock(4000);
    // Each block takes 64 bytes and a 32-byte header, so the three lie in a row and the tail keeps
    // 4000 - 3 * 96 = 3712.
    void* a = RwHeapAlloc(heap, 64);
    void* b = RwHeapAlloc(heap, 64);
    void* c = RwHeapAlloc(heap, 64);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(heap->entriesUsed, 1u); // the tail

    RwHeapFree(heap, a);
    RwHeapFree(heap, c); // merges into the tail
    // a stands alone between the start and b, while c has become part of the tail, so the table
    // holds two free blocks.
    EXPECT_EQ(heap->entriesUsed, 2u);
    RwHeapFree(heap, b); // joins both sides: one block again
    ASSERT_EQ(heap->entriesUsed, 1u);
    EXPECT_EQ(heap->freeBlocks[0].size, 4000u);

    // Growing a block takes a free neighbour in place; shrinking gives it back.
    void* d = RwHeapAlloc(heap, 64);
    // 1000 rounds up to 1024, which the free tail right after d can supply, so the address does
    // not change.
    void* grown = RwHeapRealloc(heap, d, 1000);
    EXPECT_EQ(grown, d);
    EXPECT_EQ(payloadSize(grown), 1024u);
    EXPECT_EQ(RwHeapRealloc(heap, grown, 32), d);
    EXPECT_EQ(payloadSize(d), 32u);
    // What the shrink gave back joins the tail again instead of becoming a free block of its own:
    // 4000 - 32 - 32 = 3936.
    EXPECT_EQ(heap->freeBlocks[0].size, 4000u - 32 - 32);

    // Beyond the super-block: a new one, and the data moves with its bytes.
    std::memset(d, 0x5A, 32);
    void* big = RwHeapRealloc(heap, d, 8000);
    ASSERT_NE(big, nullptr);
    // Index 31 is the last byte of the old payload, so the copy covered it to the end.
    EXPECT_EQ(static_cast<unsigned char*>(big)[31], 0x5A);
    EXPECT_NE(heap->head->next, nullptr);
    EXPECT_EQ(heap->head->next->size, 8000u + rwHEAPSUPERBLOCKOVERHEAD);

    RwHeapReset(heap);
    EXPECT_FALSE(heap->dirty);
    ASSERT_EQ(heap->entriesUsed, 2u);
    // Reset keeps both super-blocks, each as one free block. The sum does not depend on which
    // comes first in the table.
    EXPECT_EQ(heap->freeBlocks[0].size + heap->freeBlocks[1].size, 4000u + 8000u);
    RwHeapDestroy(heap);
}

namespace
{
void* lastAllocation = nullptr;

RwInt32 allocatingBody(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    // Takes memory from the heap that execution passes in, and keeps the address so that the test
    // can compare it between runs.
    lastAllocation = RwHeapAlloc(params->heap, 100);
    return lastAllocation != nullptr;
}
} // namespace

TEST_F(Pipelines, ExecutionResetsTheHeapOnlyWhenAsked)
{
    RwNodeDefinition def = makeDefinition("alloc.csl", 0);
    def.nodeBody = allocatingBody;
    RwPipeline* p = locked();
    RwPipelineAddFragment(p, nullptr, &def, static_cast<RwNodeDefinition*>(nullptr));
    ASSERT_EQ(RwPipelineUnlock(p), p);

    RwHeap* heap = RwPipelineGetHeap();
    ASSERT_NE(heap, nullptr);
    // Gives the first run an empty heap whatever used it before, so that the later run on a reset
    // heap can return the same address.
    RwHeapReset(heap);
    ASSERT_EQ(RwPipelineExecute(p, nullptr, 1), p);
    void* first = lastAllocation;
    ASSERT_EQ(RwPipelineExecute(p, nullptr, 0), p);
    EXPECT_NE(lastAllocation, first); // the first allocation is kept
    ASSERT_EQ(RwPipelineExecute(p, nullptr, 1), p);
    EXPECT_EQ(lastAllocation, first); // the heap started empty
    RwPipelineDestroy(p);
}

namespace
{
// Walks the block list: links agree both ways, every free block is in the
// table with its size, no two free blocks touch, and every super-block's
// bytes are accounted for.
void checkHeap(const RwHeap* heap)
{
    RwUInt32 freeBlocks = 0;
    std::size_t bytes = 0;
    bool previousFree = false;
    // A failed ASSERT returns from this function alone; the test that called it goes on.
    for (const RwHeapBlockHeader* b = heap->headBlock; b != nullptr; b = b->next)
    {
        if (b->next != nullptr)
        {
            ASSERT_EQ(b->next->prev, b);
        }
        // A used block has no table entry. For a free one the block and its entry must point at
        // each other, so an entry left stale by a moved table shows here.
        const bool isFree = b->freeEntry != nullptr;
        if (isFree)
        {
            ASSERT_EQ(b->freeEntry->ptr, b);
            ASSERT_EQ(b->freeEntry->size, b->size);
            // Two free neighbours would mean that a free or a split missed a merge.
            ASSERT_FALSE(previousFree);
            ++freeBlocks;
        }
        previousFree = isFree;
        // Headers count as well as payload, so a gap or an overlap between blocks upsets the
        // total.
        bytes += sizeof(RwHeapBlockHeader) + b->size;
    }
    ASSERT_EQ(freeBlocks, heap->entriesUsed);
    std::size_t total = 0;
    RwUInt32 superBlocks = 0;
    for (const RwHeapSuperBlockHeader* sb = heap->head; sb != nullptr; sb = sb->next)
    {
        total += sb->size;
        ++superBlocks;
    }
    // The sentinels are counted as blocks without payload.
    ASSERT_EQ(bytes, total);
    // The table needs room for one free block per super-block, which is what a reset leaves
    // behind.
    ASSERT_GE(heap->entriesAlloced, superBlocks);
}
} // namespace

TEST_F(Heap, RandomUseKeepsBlocksApartAndTheListWhole)
{
    RwHeap* heap = RwHeapCreate(4096);
    struct Live
    {
        // `data` holds `size` bytes of `fill`, so a write by the heap or through another block
        // into this one is noticed.
        unsigned char* data;
        RwUInt32 size;
        unsigned char fill;
    };
    std::vector<Live> live;
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range)
    {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after few steps, so eight are dropped. The
        // result lies in 0 to range - 1, and range must not be 0.
        return (seed >> 8) % range;
    };
    auto intact = [](const Live& l)
    {
        for (RwUInt32 i = 0; i < l.size; ++i)
            if (l.data[i] != l.fill) return false;
        return true;
    };
    for (int step = 0; step < 3000; ++step)
    {
        const std::uint32_t op = next(10);
        // Operations 0 to 4 allocate, 5 to 7 free, and 8 and 9 resize. With nothing live it has to
        // allocate, which also keeps next() from being called with a range of 0.
        if (op < 5 || live.empty())
        {
            // One draw in ten asks for up to 6000 bytes, more than the first super-block holds, so
            // the heap has to add others.
            const RwUInt32 size = 1 + next(op == 0 ? 6000 : 300);
            auto* data = static_cast<unsigned char*>(RwHeapAlloc(heap, size));
            ASSERT_NE(data, nullptr);
            const auto fill = static_cast<unsigned char>(step);
            std::memset(data, fill, size);
            live.push_back({data, size, fill});
        }
        else if (op < 8)
        {
            const std::size_t i = next(static_cast<std::uint32_t>(live.size()));
            ASSERT_TRUE(intact(live[i])) << step;
            RwHeapFree(heap, live[i].data);
            // Fills the gap with the last element, since the order of the live blocks does not
            // matter.
            live[i] = live.back();
            live.pop_back();
        }
        else
        {
            Live& l = live[next(static_cast<std::uint32_t>(live.size()))];
            ASSERT_TRUE(intact(l)) << step;
            const RwUInt32 size = 1 + next(1200);
            auto* data = static_cast<unsigned char*>(RwHeapRealloc(heap, l.data, size));
            ASSERT_NE(data, nullptr);
            l.data = data;
            // A resize keeps the bytes the two sizes share. Growing from 300 to 1000 checks 300
            // here; only then are all 1000 filled and recorded.
            l.size = std::min(l.size, size);
            ASSERT_TRUE(intact(l)) << step;
            std::memset(data, l.fill, size);
            l.size = size;
        }
        // Walking the heap costs time in proportion to its blocks, so it is done at every 50th
        // step.
        if (step % 50 == 0) checkHeap(heap);
    }
    for (const Live& l : live)
        ASSERT_TRUE(intact(l));
    checkHeap(heap);
    RwHeapReset(heap);
    checkHeap(heap);
    RwUInt32 superBlocks = 0;
    for (const RwHeapSuperBlockHeader* sb = heap->head; sb != nullptr; sb = sb->next)
        ++superBlocks;
    // After a reset each super-block is one free block, whatever the random steps left allocated.
    EXPECT_EQ(heap->entriesUsed, superBlocks);
    RwHeapDestroy(heap);
}
}  // namespace rwpipeline_test
