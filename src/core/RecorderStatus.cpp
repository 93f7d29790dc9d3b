/*
 * Decides whether a new status snapshot differs visibly from the last one shown, part by part, and
 * turns levels and sample counts into what is displayed.
 */
#include "core/RecorderStatus.h"

#include "logic/StatusText.h"
#include "engine/TakeLog.h"

#include <algorithm>

int InputsStatus::Input::shownLevel() const
{
    // Whole thousandths, so an envelope change too small to move this number leaves tied() equal.
    return juce::roundToInt (status::meterLevel (level, -42.0f, 0.0f) * 1000.0f);
}

bool InputsStatus::isOver (float sample)
{
    return sample >= TakeLog::overThreshold;
}

bool InputsStatus::showsTheSame (const InputsStatus& shown) const
{
    // Only the new snapshot's overs count: peak is not in tied(), so an over that has gone is no
    // news by itself.
    return tied() == shown.tied() && std::none_of (inputs.begin(), inputs.end(), [] (const Input& i) { return i.over(); });
}

juce::String TakeStatus::elapsedText() const
{
    // With no take's rate yet, 48000 avoids dividing by zero.
    const auto rate = takeSampleRate > 0 ? takeSampleRate : 48000.0;
    // In milliseconds: 96000 samples at 48000 give 2000.
    return status::elapsedText ((juce::uint32) ((double) samplesRecorded * 1000.0 / rate));
}

bool RecorderStatus::showsTheSame (const RecorderStatus& shown) const
{
    // The snapshot's number is left out, as it would make each one look new.
    return InputsStatus::showsTheSame (shown)
        && static_cast<const DeviceStatus&> (*this) == shown
        && static_cast<const SetupStatus&> (*this) == shown
        && static_cast<const TakeStatus&> (*this) == shown
        && static_cast<const DiskStatus&> (*this) == shown
        && static_cast<const CardStatus&> (*this) == shown
        && static_cast<const GroupStatus&> (*this) == shown;
}
