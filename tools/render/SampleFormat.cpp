/*
 * Translates between the renderer's sample formats and libsndfile's subtypes, one function for
 * each direction, with the name and width of each format beside them. The two directions are not
 * inverses, because many subtypes share one format: Vorbis becomes int24, and int24 goes back out
 * as 24-bit PCM.
 */
#include "SampleFormat.h"

#include <sndfile.h>

juce::String describe (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int8:    return "8-bit integer";
        case SampleFormat::int16:   return "16-bit integer";
        case SampleFormat::int24:   return "24-bit integer";
        case SampleFormat::int32:   return "32-bit integer";
        case SampleFormat::float32: return "32-bit float";
        case SampleFormat::float64: return "64-bit float";
    }

    return {};
}

bool isInteger (SampleFormat format) noexcept
{
    return format != SampleFormat::float32 && format != SampleFormat::float64;
}

// int32 and float32 both give 32, so the width alone does not tell them apart; isInteger does.
int bitsOf (SampleFormat format) noexcept
{
    switch (format)
    {
        case SampleFormat::int8:    return 8;
        case SampleFormat::int16:   return 16;
        case SampleFormat::int24:   return 24;
        case SampleFormat::int32:   return 32;
        case SampleFormat::float32: return 32;
        case SampleFormat::float64: return 64;
    }

    return 0;
}

SampleFormat sampleFormatOfSubtype (int subtype) noexcept
{
    // The mask drops the container and byte-order bits, so a whole SF_INFO format works too: WAV
    // with PCM_24 gives int24.
    switch (subtype & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return SampleFormat::int8;

        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        // No 20-bit format exists here; 24 bits hold these samples without loss.
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return SampleFormat::int24;

        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return SampleFormat::int32;

        case SF_FORMAT_FLOAT:
            return SampleFormat::float32;

        case SF_FORMAT_DOUBLE:
            return SampleFormat::float64;

        default:
            // 16-bit PCM and ALAC land here along with every subtype not listed above.
            return SampleFormat::int16;
    }
}

int subtypeFor (SampleFormat format, int major)
{
    switch (format)
    {
        case SampleFormat::int8:
        {
            // WAV-like formats store 8-bit samples unsigned, the others signed.
            SF_INFO info {};
            // sf_format_check judges the whole SF_INFO: with the channel count left at zero it
            // would refuse every format, and the result would always be unsigned.
            info.samplerate = 48000;
            info.channels = 2;
            info.format = major | SF_FORMAT_PCM_S8;
            // Signed is tried first: AIFF accepts it, WAV refuses it and gets PCM_U8.
            return sf_format_check (&info) ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
        }
        case SampleFormat::int16:   return SF_FORMAT_PCM_16;
        case SampleFormat::int24:   return SF_FORMAT_PCM_24;
        case SampleFormat::int32:   return SF_FORMAT_PCM_32;
        case SampleFormat::float32: return SF_FORMAT_FLOAT;
        case SampleFormat::float64: return SF_FORMAT_DOUBLE;
    }

    return 0;
}
