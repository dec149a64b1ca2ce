/*
 * Carries audio between juce buffers, which hold each channel apart, and libsndfile, which takes
 * and gives interleaved frames. A format built by soundFileFormat goes into writeSoundFile;
 * readSoundFile takes the format it finds apart again with the library's masks, into depth, float
 * flag and name. Each call opens and closes its own handle, so calls share no state.
 */
#include "SoundFiles.h"

int soundFileFormat (Container container, int bits)
{
    const auto major = container == Container::aiff ? SF_FORMAT_AIFF : (container == Container::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV);

    switch (bits)
    {
        // WAV keeps 8-bit samples unsigned; the other two take them signed.
        case 8:  return major | (container == Container::wav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8);
        case 16: return major | SF_FORMAT_PCM_16;
        case 24: return major | SF_FORMAT_PCM_24;
        case 64: return major | SF_FORMAT_DOUBLE;
        // 32 lands here, and so does any depth not listed: float in WAV, integer PCM in AIFF and
        // FLAC.
        default: return major | (container == Container::wav ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_32);
    }
}

bool writeSoundFile (const juce::File& file, int format, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = buffer.getNumChannels();
    info.format = format;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

    if (handle == nullptr)
        return false;

    // Integer files take samples past full scale as the limit, as audio tools write them.
    sf_command (handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * buffer.getNumChannels()));

    // Frame 3 of a stereo buffer's second channel lands at 3 * 2 + 1 = 7.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            interleaved[(size_t) (i * buffer.getNumChannels() + channel)] = buffer.getSample (channel, i);

    const auto written = sf_writef_float (handle, interleaved.data(), buffer.getNumSamples());
    // The close stands first so that it runs even after a short write. Its own failure counts too,
    // as the header may only be completed then.
    return sf_close (handle) == 0 && written == buffer.getNumSamples();
}

AudioFile readSoundFile (const juce::File& file)
{
    AudioFile result;
    // libsndfile wants the format field zero before it opens a file to read.
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return result;

    // Until the library stops: some formats do not know their length.
    std::vector<float> interleaved;
    std::vector<float> block (4096 * (size_t) info.channels);

    // The library counts frames, not samples: when the last read of a stereo file brings 100
    // frames, only the first 200 floats of the block are new, and only those are kept.
    for (sf_count_t got; (got = sf_readf_float (handle, block.data(), 4096)) > 0;)
        interleaved.insert (interleaved.end(), block.begin(), block.begin() + got * info.channels);

    sf_close (handle);
    const auto frames = (int) (interleaved.size() / (size_t) info.channels);

    result.samples.setSize (info.channels, frames);

    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < info.channels; ++channel)
            result.samples.setSample (channel, i, interleaved[(size_t) (i * info.channels + channel)]);

    result.sampleRate = info.samplerate;
    result.format = info.format;

    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: result.bits = 8; break;
        case SF_FORMAT_PCM_16: result.bits = 16; break;
        case SF_FORMAT_PCM_24: result.bits = 24; break;
        case SF_FORMAT_PCM_32: result.bits = 32; break;
        case SF_FORMAT_FLOAT:  result.bits = 32; result.isFloat = true; break;
        case SF_FORMAT_DOUBLE: result.bits = 64; result.isFloat = true; break;
        // Other subtypes, such as Vorbis, leave bits at 0 and isFloat false.
        default: break;
    }

    switch (info.format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: result.formatName = "WAV file"; break;
        case SF_FORMAT_AIFF:  result.formatName = "AIFF file"; break;
        case SF_FORMAT_FLAC:  result.formatName = "FLAC file"; break;
        default:              result.formatName = "other"; break;
    }

    return result;
}

std::string readSoundFileString (const juce::File& file, int type)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return {};

    const auto* text = sf_get_string (handle, type);
    // The text belongs to the handle, so it is copied before the close.
    std::string result = text != nullptr ? text : "";
    sf_close (handle);
    return result;
}
