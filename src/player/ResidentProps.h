// The residents that hold an animated prop: ch08 with a skein of twine and a
// chair (type 108), ch06 with a book (106) and ch04 with a teddy bear (104).
// Each prop has a clip controller of its own that plays the clip number of
// the partner's motion, so partner and prop move together.
#pragma once

#include "src/player/ResidentPartner.h"

#include <array>

class AnimController;

namespace player
{
class PropResident : public ResidentPartner
{
public:
    struct Prop
    {
        RwClump* clump = nullptr;
        AnimController* animation = nullptr;
    };

    void SetMotion(RwInt32 motionNumber) override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 Release() override;
    RwInt32 LoadModelByType(const char* modelFile, const char* animationFile, const char* clipFile,
                            RwInt32 objectType) override;

    // Whether the props are drawn where the partner now stands.
    bool DrawsProps() const;

    RwFrame* holdingFrame = nullptr; // null: the props follow the root frame
    std::array<Prop, 2> props{};

private:
    // The motion numbers from this one up are refused.
    RwInt32 motionLimit() const;
    const RwMatrix* holdingMatrix();
    void propsPlay(RwInt32 clip, RwReal blend);
};

// The prop residents' maker: null for any other type.
PropResident* MakePropResident(RwInt32 type);
} // namespace player
