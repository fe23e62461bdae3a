// The notices at the start of a stage: one after another, the messages of the
// stage's instruction table that report what happened since the last stage
// (partners that became available, counts of things collected). Each waits
// for its window to close before the next is looked for.
#pragma once

#include <cstdint>

class StageNotice
{
public:
    static constexpr std::int32_t kFinished = 9;

    // Step 1, not waiting, the partner flags of the running game copied.
    void Init();
    void Term() {}
    void Update(float dt);
    void Render() {}

    std::int32_t GetStep() const { return m_step; }
    std::int32_t IsWaiting() const { return m_waiting; }

private:
    std::int32_t m_step = 1;
    std::int32_t m_waiting = 0;
    std::uint32_t m_partnerFlags[3] = {};
};
