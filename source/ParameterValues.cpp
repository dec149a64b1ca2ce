#include "ParameterValues.h"

#include "ParameterIds.h"

namespace
{
const juce::RangedAudioParameter* parameter (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* p = state.getParameter (id);
    jassert (p != nullptr);
    return p;
}
} // namespace

ParameterValues::ParameterValues (juce::AudioProcessorValueTreeState& state)
{
    for (size_t band = 0; band < bands.size(); ++band)
    {
        const auto& ids = ParameterIds::bandParameterIds[band];
        bands[band] = { parameter (state, ids.gain), parameter (state, ids.freq), parameter (state, ids.ms) };
    }
}

namespace
{
// The real value as the value tree state derives it from the parameter's stored
// one (through the normalised value), so that the bands, the listeners and the
// saved state agree to the last bit.
float valueOf (const juce::RangedAudioParameter* p) noexcept
{
    return p->convertFrom0to1 (p->getValue());
}
} // namespace

BandValues ParameterValues::read (int band) const noexcept
{
    const auto& parameters = bands[(size_t) band];
    return { valueOf (parameters.gain), valueOf (parameters.freq), valueOf (parameters.ms) };
}
