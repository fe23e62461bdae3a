/*
 * Shows a gallery of movies that are stepped through one at a time, bought with money and then
 * played. Init builds the text, sprites and counters for the first entry; after that Update runs
 * each frame in a fixed order (arrows, end of movie, dialog, delayed start, input) and Render
 * draws from the same members. Whether a movie is locked, for sale or bought is read from the
 * progress record whenever it is needed, so no copy of it has to be kept in step. A chosen movie
 * starts through m_bPlayPending, which holds input back until a short delay has run out.
 */
#include "src/frontend/AnimGalleryScreen.h"

#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/MovieControl.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/audioplay.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/InfoPrice.h"
#include "src/ui/UIManager.h"
#include "src/ui/textMsg.h"

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundCancel = 10003;
constexpr std::int32_t kSoundBuy = 10023;
constexpr int kTitleRow = 1;
// Seconds between the decision to watch and the call of PlayMovie.
constexpr float kPlayDelay = 0.7f;
constexpr float kBarStep = 0.2f;
constexpr std::int32_t kFirstCharacterType = 122;
constexpr std::int32_t kSecondCharacterType = 123;

// The position in this table is the movie's index everywhere else: in the record's movieFlags, in
// GetMoviePrice and, plus one, as the message number of its text. v1603 stands at 14 and v1602 at
// 15, and the skips in ProcessInput rely on that order.
constexpr const char* kMovieNames[AnimGalleryScreen::kMovieCount] = {
    "opening", "v0301", "v0302", "v0601", "v0602", "v0801", "v0901", "v0902",
    "v1101",   "v1201", "v1202", "v1501", "v1502", "v1601", "v1603", "v1602"};

// Indexes into m_textures. Init reads kTextureNames in the same order, so an enumerator and its
// name have to move together.
enum Texture : int
{
    kOptBG,
    kOptFrame,
    kAnimate,
    kBuyNum,
    kLockTexture,
    kAniImg,
    kAniImgG,
    kAniImg2,
    kAniImgG2,
};
constexpr const char* kTextureNames[9] = {"OptBG",  "OptFrame", "Animate", "BuyNum",  "Lock",
                                          "AniImg", "AniImgG",  "AniImg2", "AniImgG2"};

std::uint16_t lowMoney()
{
    return static_cast<std::uint16_t>(overlay::Money() & 0xFFFF);
}
} // namespace

const char* AnimGalleryScreen::MovieName(int i)
{
    return i >= 0 && i < kMovieCount ? kMovieNames[i] : "";
}

// A missing record or an index out of range reads as 0, so such an entry shows as locked and can
// be neither bought nor watched.
std::uint8_t AnimGalleryScreen::MovieState(int i)
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr && i >= 0 && i < kMovieCount ? record->movieFlags[i] : 0;
}

// Asks the stage for its player on each call, so nothing has to be refreshed here when the player
// changes. Without a stage or a player the type stays 0, which matches neither constant.
int AnimGalleryScreen::ListCharacter()
{
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    const std::int32_t type = player != nullptr ? player->GetObjectType() : 0;
    return type == kFirstCharacterType ? 1 : type == kSecondCharacterType ? 2 : 0;
}

void AnimGalleryScreen::Init()
{
    m_pText = new textMsg;
    m_pText->Load("intro\\movie.txt", 1, 380, frontend::CurrentLanguage() == 1 ? -2 : 0);
    frontend::UseLanguageFolder();
    for (int i = 0; i < 9; ++i)
        m_textures[i] = frontend::ReadTexture(kTextureNames[i]);
    // Each sprite takes its picture from kAnimate unless a test below replaces it. The border test
    // is a range, so the four border enumerators must stay next to each other.
    for (int i = 0; i < kSpriteCount; ++i)
    {
        RwTexture* texture = m_textures[kAnimate];
        if (i == kBackground) texture = m_textures[kOptBG];
        if (i >= kTopBorder && i <= kRightBorder) texture = m_textures[kOptFrame];
        if (i == kTitle) texture = nullptr;
        if (i == kMoneyPanel || i == kCoin) texture = m_textures[kBuyNum];
        if (i == kLock) texture = m_textures[kLockTexture];
        if (i == kThumbnail) texture = m_textures[kAniImg];
        m_sprites[i].Init(texture);
    }
    m_dialog.Init();
    m_nMovie = 0;
    m_money.Init(static_cast<std::int16_t>(lowMoney()), 9999, 4, 2, m_textures[kBuyNum], 0, 0);
    m_price.Init(static_cast<std::int16_t>(GetMoviePrice(0)), 200, 3, 2, m_textures[kBuyNum], 0, 0);
    // Layout has to come first: it gives the thumbnail a default texture area, which showThumbnail
    // then replaces with the cell and colouring of the selected movie.
    Layout();
    showThumbnail();
    queueDescription();
    m_nUpBarFrame = m_nDownBarFrame = 0;
    m_fUpBarTime = m_fDownBarTime = 0.0f;
    m_bPlayPending = 0;
    m_fPlayDelay = 0.0f;
}

void AnimGalleryScreen::Layout()
{
    const float d = frontend::SpriteDepth();
    UISprite* s = m_sprites;
    s[kBackground].SetRect(108, 78, 425, 318, 0, 0, 404, 302, 512, 512, d);
    s[kTopBorder].SetRect(57, 38, 512, 41, 0, 0, 512, 41, 512, 256, d);
    s[kBottomBorder].SetRect(57, 396, 512, 45, 0, 41, 512, 45, 512, 256, d);
    // The side borders lie on their side in the texture, here 319 wide and 50 high, so the sprite
    // is given its upright size and then a quarter turn.
    s[kLeftBorder].SetRect(58, 78, 51, 318, 0, 86, 319, 50, 512, 256, d);
    s[kLeftBorder].SetQuarterTurn(1, 51, 318);
    s[kRightBorder].SetRect(533, 78, 36, 318, 0, 136, 318, 36, 512, 256, d);
    s[kRightBorder].SetQuarterTurn(1, 36, 318);
    overlay::SetRowSprite(s[kTitle], kTitleRow);
    s[kThumbPanel].SetRect(248, 158, 262, 123, 0, 45, 262, 123, 512, 256, d);
    s[kTextPanel].SetRect(248, 286, 262, 74, 0, 168, 262, 74, 512, 256, d);
    s[kPressedPanel].SetRect(237, 279, 282, 91, 262, 45, 250, 91, 512, 256, d);
    s[kUpArrow].SetRect(224, 286, 14, 25, 432, 0, 14, 25, 512, 256, d);
    s[kUpBar].SetRect(224, 304, 14, 7, 0, 249, 14, 7, 512, 256, d);
    s[kDownArrow].SetRect(224, 334, 14, 25, 446, 0, 14, 25, 512, 256, d);
    s[kDownBar].SetRect(224, 334, 14, 7, 0, 242, 14, 7, 512, 256, d);
    s[kDecoration1].SetRect(83, 270, 136, 100, 262, 137, 136, 100, 512, 256, d);
    s[kDecoration2].SetRect(83, 231, 48, 50, 398, 136, 48, 50, 512, 256, d);
    s[kMoneyPanel].SetRect(377, 367, 136, 37, 0, 27, 136, 37, 256, 64, d);
    m_money.SetRect(418, 371, 25, 27, 126, 0, 25, 27, 256, 64, 20, d);
    s[kCoin].SetRect(400, 239, 21, 32, 136, 27, 21, 32, 256, 64, d);
    m_price.SetRect(421, 242, 25, 27, 126, 0, 25, 27, 256, 64, 20, d);
    s[kLock].SetRect(335, 277, 86, 92, 0, 0, 86, 92, 128, 128, d);
    s[kThumbnail].SetRect(256, 166, 245, 107, 0, 0, 245, 86, 512, 512, d);
    m_dialog.Layout();
    m_bPlaying = 0;
}

// The thumbnails are cells of 245 by 86, two to a row: movies 0 to 11 on the first pair of sheets,
// 12 to 15 on the second, which is 256 high instead of 512. Movie 5 is at column 1, row 2, so u is
// 245 and v is 172; movie 13 becomes cell 1 of the second sheet, u 245 and v 0. Only a locked
// movie uses the G sheet of its pair; one for sale already shows the other.
void AnimGalleryScreen::showThumbnail()
{
    const int i = m_nMovie;
    const bool colour = MovieState(i) != 0;
    const int k = i < 12 ? i : i - 12;
    RwTexture* texture = i < 12 ? m_textures[colour ? kAniImg : kAniImgG]
                                : m_textures[colour ? kAniImg2 : kAniImgG2];
    m_sprites[kThumbnail].SetUV(static_cast<float>(k % 2) * 245.0f,
                                static_cast<float>(k / 2) * 86.0f, 245, 86, 512,
                                i < 12 ? 512.0f : 256.0f, 0, texture);
}

void AnimGalleryScreen::queueDescription()
{
    if (m_pText == nullptr) return;
    const auto message = static_cast<std::uint32_t>(m_nMovie + 1);
    // A text of one line starts 8 lower than a longer one, which keeps it nearer the middle of its
    // panel.
    const std::int32_t y = m_pText->GetLineCount(message) == 1 ? 308 : 300;
    m_pText->Add(message, 265, y, 218, 218, 218, 0, 0, 0, 0, 0, kDefaultLineHeight);
}

// The sprites and numbers let go of the textures before these are destroyed. m_pText is set to
// null because the methods that use it later test for that.
void AnimGalleryScreen::Release()
{
    delete m_pText;
    m_pText = nullptr;
    frontend::ReleaseSprites(m_sprites);
    m_dialog.Release();
    m_money.Release();
    m_price.Release();
    for (RwTexture*& t : m_textures)
        frontend::DestroyTexture(t);
}

// Moves the bars through three places 9 apart, in opposite directions: the upper one goes from 304
// to 295 to 286, the lower one from 334 to 343 to 352. The timers are tested before the frame's
// time is added, and are set to zero at a step, so time beyond kBarStep is not carried over.
void AnimGalleryScreen::AnimateArrows(float seconds)
{
    if (m_fUpBarTime > kBarStep)
    {
        if (--m_nUpBarFrame < 0) m_nUpBarFrame = 2;
        m_fUpBarTime = 0.0f;
    }
    if (m_fDownBarTime > kBarStep)
    {
        if (++m_nDownBarFrame > 2) m_nDownBarFrame = 0;
        m_fDownBarTime = 0.0f;
    }
    m_fUpBarTime += seconds;
    m_fDownBarTime += seconds;
    m_sprites[kUpBar].SetPosition(224, 286.0f + 9.0f * m_nUpBarFrame, 0, 0);
    m_sprites[kDownBar].SetPosition(224, 334.0f + 9.0f * m_nDownBarFrame, 0, 0);
}

// Without a movie control the movie counts as ended, so m_bPlaying cannot stay set for ever.
// Update calls this before ProcessInput, which therefore sees the 2 in the same frame.
void AnimGalleryScreen::CheckMovieEnd()
{
    if (!m_bPlaying) return;
    MovieControl* movies = GetMovieControl();
    if (movies == nullptr || !movies->IsPlaying())
    {
        m_bPlaying = 0;
        m_nHeldPastMovie = 2;
    }
}

std::int16_t AnimGalleryScreen::Update(float seconds)
{
    AnimateArrows(seconds);
    CheckMovieEnd();
    m_dialog.Pulse(seconds);
    if (m_bPlayPending)
    {
        // The frame that brings the delay to 0.7 or more only adds its time; the movie starts on
        // the next one. The flag and the timer are cleared together so that the next choice waits
        // the full delay again.
        if (m_fPlayDelay < kPlayDelay)
            m_fPlayDelay += seconds;
        else if (!m_bPlaying)
        {
            PlayMovie();
            m_bPlayPending = 0;
            m_fPlayDelay = 0.0f;
        }
    }
    ProcessInput();
    return static_cast<std::int16_t>(FrontEndScreen::AnimGalleryScreen);
}

void AnimGalleryScreen::PlayMovie()
{
    if (PadService* pads = GetPadService()) pads->StopAllVibration();
    if (AudioPlayer* audio = GetAudioPlayer()) audio->StopBGM();
    if (MovieControl* movies = GetMovieControl())
    {
        movies->Play(MovieName(m_nMovie), nullptr, 1, 0, 0);
        const OptionBlock* options = GetOptionBlock();
        // Without an option block the volume level falls back to 2.
        movies->SetVolumeLevel(options != nullptr ? options->bgmLevel : 2);
    }
    if (!frontend::DecidePressed()) overlay::ForceDecideState(3);
    m_bPlaying = 1;
}

// Handles a decide press for the selected movie. For one that is for sale, the first press only
// opens the dialog, and the next one acts on the answer, where choice 0 means no. A bought movie
// is queued at once unless one is running, and anything else gets the cancel sound.
void AnimGalleryScreen::buyOrWatch()
{
    const std::uint8_t state = MovieState(m_nMovie);
    ProgressRecord* record = GetProgressRecord();
    if (state == 1 && record != nullptr)
    {
        m_dialog.yes.SetScale(1.0f, 1.0f, 0.0f, 0.0f);
        const std::int32_t price = GetMoviePrice(m_nMovie);
        if (record->money >= price)
        {
            if (!m_dialog.open)
            {
                m_dialog.open = 1;
                frontend::PlaySE(kSoundDecide);
            }
            else if (m_dialog.choice == 0)
            {
                m_dialog.Close();
                frontend::PlaySE(kSoundDecide);
            }
            else
            {
                frontend::PlaySE(kSoundBuy);
                // The record is changed first, since the counter and the thumbnail below read
                // their values back from it. The price was compared with the money in this same
                // call, so the subtraction cannot go below zero.
                record->movieFlags[m_nMovie] = 2;
                record->money -= price;
                m_money.SetValue(static_cast<std::int16_t>(lowMoney()));
                m_dialog.Close();
                showThumbnail();
                // A purchase leads straight into watching: Update starts the movie after the
                // delay, without another press.
                m_bPlayPending = 1;
            }
        }
        else if (m_dialog.open && m_dialog.choice == 0)
        {
            // An open dialog can still be declined when the money does not cover the price.
            m_dialog.Close();
            frontend::PlaySE(kSoundDecide);
        }
        else
            frontend::PlaySE(kSoundCancel);
    }
    else if (state == 2 && !m_bPlaying)
    {
        frontend::PlaySE(kSoundDecide);
        m_dialog.Close();
        m_bPlayPending = 1;
    }
    else
        frontend::PlaySE(kSoundCancel);
}

void AnimGalleryScreen::ProcessInput()
{
    // With input shut out, m_nMovie cannot change between the choice and PlayMovie, which plays
    // whatever is selected then.
    if (m_bPlayPending) return;
    // The press that skipped the movie stays down a few frames; the UI sees
    // it as new once the skip's frame cleared it, and would play the movie
    // again (Enter) or close the gallery (Escape).
    if (m_nHeldPastMovie == 2)
    {
        m_nHeldPastMovie = 1;
        return;
    }
    if (m_nHeldPastMovie == 1)
    {
        for (int word : {kUIDecideWord, kUICancelWord, kUIPauseWord, kUIEnterWord})
            if (overlay::PadWord(word) == 1) return;
        m_nHeldPastMovie = 0;
    }
    const int character = ListCharacter();
    const std::int16_t before = m_nMovie;
    if (m_nMovie < kMovieCount - 1 && !m_dialog.open && frontend::MenuDown())
    {
        frontend::PlaySE(kSoundMove);
        ++m_nMovie;
        // Movie 15 is left out for character 1 and movie 13 for character 2. For character 1 a
        // step down from 14 lands on 14 again, so the text and price below stay as they are;
        // character 2 goes from 12 to 14 and, on the way up, from 14 to 12.
        if (character == 1 && m_nMovie == 15) m_nMovie = 14;
        if (character == 2 && m_nMovie == 13) m_nMovie = 14;
        showThumbnail();
    }
    else if (m_nMovie > 0 && !m_dialog.open && frontend::MenuUp())
    {
        frontend::PlaySE(kSoundMove);
        --m_nMovie;
        if (character == 2 && m_nMovie == 13) m_nMovie = 12;
        showThumbnail();
    }
    else if (frontend::MenuLeft() && m_dialog.ChooseYes())
        frontend::PlaySE(kSoundMove);
    else if (frontend::MenuRight() && m_dialog.ChooseNo())
        frontend::PlaySE(kSoundMove);

    if (m_nMovie != before && m_pText != nullptr)
    {
        // The old text is cleared first, as queueDescription only adds to what is there.
        m_pText->Clear();
        queueDescription();
        m_price.SetValue(static_cast<std::int16_t>(GetMoviePrice(m_nMovie)));
    }

    if (frontend::DecidePressed())
    {
        // Noted before the call, because a purchase turns the state into 2 and would look like a
        // watch afterwards.
        const bool watch = MovieState(m_nMovie) == 2 && !m_bPlaying;
        buyOrWatch();
        if (watch) return;
    }
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        // With the dialog open, cancel closes only the dialog; it takes another press to leave the
        // gallery.
        if (!m_dialog.open)
        {
            frontend::PlaySE(kSoundCancel);
            overlay::RequestSubState(kNoState);
            overlay::ShowScreenNow(-1);
        }
        else
        {
            m_dialog.Close();
            frontend::PlaySE(kSoundCancel);
        }
    }
}

void AnimGalleryScreen::Render()
{
    UISprite* s = m_sprites;
    for (int i = kBackground; i <= kTextPanel; ++i)
        s[i].Render();
    if (overlay::DecideDown()) s[kPressedPanel].Render();
    if (m_nMovie > 0)
    {
        s[kUpArrow].Render();
        s[kUpBar].Render();
    }
    // The arrow goes away at the end of the list, which for character 1 is 14 and not 15.
    if (m_nMovie < kMovieCount - 1 && !(m_nMovie == 14 && ListCharacter() == 1))
    {
        s[kDownArrow].Render();
        s[kDownBar].Render();
    }
    s[kDecoration1].Render();
    s[kDecoration2].Render();
    s[kThumbnail].Render();
    s[kMoneyPanel].Render();
    m_money.Render();
    if (m_pText != nullptr) m_pText->Render();
    const std::uint8_t state = MovieState(m_nMovie);
    // The price stays up for locked movies too and disappears once the movie is bought.
    if (state != 2)
    {
        s[kCoin].Render();
        m_price.Render();
    }
    if (state == 0) s[kLock].Render();
    m_dialog.Render();
}
