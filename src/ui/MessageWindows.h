// The windows that frame the stage's text box while a message is shown:
// MsgEvent (screen 12) for event messages, MsgNPC (screen 11) for
// conversations with the speaker's portrait, and MsgZQ, complete but built
// by no screen set. The player pages with the decide button: a first press
// completes a message still being typed, the next goes on along the chain.
#pragma once

#include "src/ui/UIScreen.h"
#include "src/ui/UISprite.h"

#include <cstdint>

struct RwTexture;

class MsgEvent : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

    const DecidePulse& GetPulse() const { return m_pulse; }

private:
    DecidePulse m_pulse;
    UISprite m_window, m_emblem, m_icon;
    RwTexture* m_texture = nullptr;
    RwTexture* m_symbol = nullptr;
};

// The portrait cell of a speaker kind on "MsgHead" and its centre; false
// for kinds that keep the portrait shown before.
struct PortraitCell
{
    float u, v, w, h, cx, cy;
};
bool PortraitOfKind(std::int32_t kind, std::int32_t playerType, PortraitCell& out);

class MsgNPC : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;
    void OnCloseRequest() override;
    void OnOpen() override;
    std::int32_t KeepOpen() override { return m_closing; }
    std::int32_t IsWaiting() override
    {
        return m_waiting == 1 && m_closing == 1 && m_opened == 0 ? 1 : 0;
    }

    const UISprite& GetPortrait() const { return m_portrait; }
    int IsPaging() const { return m_paging; }

private:
    DecidePulse m_pulse;
    UISprite m_window, m_icon, m_portrait;
    RwTexture* m_texture = nullptr;
    RwTexture* m_head = nullptr;
    RwTexture* m_symbol = nullptr;
    std::int32_t m_closing = 0;
    std::int32_t m_waiting = 0;
    std::int32_t m_paging = 0;
    std::int32_t m_opened = 0;
};

class MsgZQ : public UIScreen
{
public:
    POMEL_UI_SCREEN_OPERATIONS;

private:
    UISprite m_window, m_portrait, m_icon;
    RwTexture* m_texture = nullptr;
};
