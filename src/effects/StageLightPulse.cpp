/*
 * Pulses four stage lights between two colours while a looped sound follows the player and the
 * music is turned down. SetActive with a non-zero value saves the lights' colours in a record and
 * starts the sound; Update moves the shared colour back and forth and writes it to the lights;
 * SetActive(0) puts the saved colours back and drops the record. That record is also what marks
 * the pulse as running.
 */
#include "src/effects/StageLightPulse.h"

#include "engine/world/rplight.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/ProgressRecord.h"

namespace
{
// Points into the player's own position, not a copy; null when there is no world, player or
// position.
const float* playerPosition()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    return at != nullptr ? &at->x : nullptr;
}

// Without an option block the level reads 0, which SetActive treats as music off.
int optionMusicLevel()
{
    const OptionBlock* options = GetOptionBlock();
    return options != nullptr ? options->bgmLevel : 0;
}
} // namespace

StageLightPulser::~StageLightPulser()
{
    // Leaving without Release must not leave a looped sound behind.
    stopSound();
}

void StageLightPulser::stopSound()
{
    if (!sound_.IsValid()) return;
    if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(sound_);
    // Cleared even when there is no audio player, so a second call does nothing.
    sound_ = SoundHandle{};
}

void StageLightPulser::restoreMusic()
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->SetBGMLevel(optionMusicLevel(), 0);
}

void StageLightPulser::SetActive(RwInt32 on)
{
    AudioPlayer* audio = GetAudioPlayer();
    if (on == 0)
    {
        stopSound();
        restoreMusic();
        if (record_ != nullptr)
        {
            for (int i = 0; i < 4; ++i)
                if (record_->lights[i] != nullptr)
                    RwLightSetColor(record_->lights[i], &record_->saved[i]);
            if (record_->lights[2] != nullptr)
                RwLightSetFlags(record_->lights[2], rwLIGHTLIGHTWORLD);
            if (record_->lights[3] != nullptr)
                RwLightSetFlags(record_->lights[3], rwLIGHTLIGHTATOMICS);
            record_.reset();
        }
        return;
    }

    // A second start must not leave the first looped sound playing forever.
    stopSound();
    if (audio != nullptr) sound_ = audio->PlaySE(kPulseSound, 1, playerPosition());
    // Skipped at level 0, so the pulse does not make music audible for a player who turned it off.
    if (audio != nullptr && optionMusicLevel() > 0) audio->SetBGMLevel(kPulseMusicLevel, 0);

    auto record = std::make_unique<PulseColourRecord>();
    const StageLightSet* set = GetStageLightSet();
    for (int i = 0; i < 4; ++i)
    {
        record->lights[i] = set != nullptr ? set->GetLight(kWorldAmbient + i) : nullptr;
        if (record->lights[i] != nullptr) record->saved[i] = *RwLightGetColor(record->lights[i]);
    }
    // Restarting while pulsing keeps the colours from before the first start:
    // the lights now hold pulse colours, which a stop must not make permanent.
    if (record_ != nullptr)
        for (int i = 0; i < 4; ++i)
            if (record->lights[i] != nullptr && record->lights[i] == record_->lights[i])
                record->saved[i] = record_->saved[i];
    record->direction = 0;
    // The change per second from A to B is five times their difference, so one sweep takes 0.2 s:
    // red from 1 to 0 gives -5.
    record->speed = {(record->colourA.red - record->colourB.red) * -5.0f,
                     (record->colourA.green - record->colourB.green) * -5.0f,
                     (record->colourA.blue - record->colourB.blue) * -5.0f,
                     (record->colourA.alpha - record->colourB.alpha) * -5.0f};
    record->current = record->colourA;
    if (record->lights[0] != nullptr) RwLightSetFlags(record->lights[0], 0);
    record_ = std::move(record);
}

void StageLightPulser::Update(RwReal frameTime)
{
    if (record_ == nullptr) return;
    PulseColourRecord& r = *record_;
    r.current.red += r.speed.red * frameTime;
    r.current.green += r.speed.green * frameTime;
    r.current.blue += r.speed.blue * frameTime;
    r.current.alpha += r.speed.alpha * frameTime;
    bool turn = false;
    if (r.direction == 0)
    {
        // The sweep ends as soon as one of red, green or blue arrives; alpha is not tested. Colour
        // A must exceed colour B in all three, or the direction flips on every update.
        if (!(r.current.red > r.colourB.red && r.current.green > r.colourB.green &&
              r.current.blue > r.colourB.blue))
        {
            // Snapping to the end colour removes any overshoot from a long frame before the speed
            // is reversed.
            r.current = r.colourB;
            r.direction = 1;
            turn = true;
        }
    }
    else if (!(r.current.red < r.colourA.red && r.current.green < r.colourA.green &&
               r.current.blue < r.colourA.blue))
    {
        r.current = r.colourA;
        r.direction = 0;
        turn = true;
    }
    if (turn)
    {
        r.speed.red = -r.speed.red;
        r.speed.green = -r.speed.green;
        r.speed.blue = -r.speed.blue;
        r.speed.alpha = -r.speed.alpha;
    }
    for (RwLight* light : r.lights)
        if (light != nullptr) RwLightSetColor(light, &r.current);
    if (sound_.IsValid())
        if (AudioPlayer* audio = GetAudioPlayer()) audio->SetSEPosition(sound_, playerPosition());
}

void StageLightPulser::Release()
{
    // Ends sound and music changes only; the light colours go back through SetActive(0).
    stopSound();
    restoreMusic();
}
