// The cost of loading a saved state, by the state's size, for the shapes a hostile
// state can take: many attributes on one element, many sibling elements, long names
// and values, nesting to the depth limit. Each step is timed on its own as well as
// the whole load through setStateInformation; the load must grow linearly with size.
//
// Names are distinct and come in descending order, so every new one would go to the
// front of the framework's sorted pool of identifiers. Between iterations the pool is
// collected (untimed), so every iteration meets names the pool has not seen.
//
//   VelmoraEQStateLoadBenchmark --benchmark_filter=Load
//
// LoadAfterLoad loads two states of N names each, one after the other, by N.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "PluginProcessor.h"
#include "StateBlock.h"
#include "StateEnvelope.h"
#include "StrictXmlCheck.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace
{
// A name of the form <prefix><seven digits>: counting down gives descending order.
std::string numbered (char prefix, int number)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%c%07d", prefix, number);
    return text;
}

// Many attributes on the root, 13 bytes each.
std::string manyAttributes (size_t bytes)
{
    std::string text = "<eqvts";
    for (auto i = (int) ((bytes - 8) / 13); i > 0; --i)
        text += " " + numbered ('a', i) + "=\"1\"";
    return text + "/>";
}

// Many sibling elements with an attribute each, text between them.
std::string manySiblings (size_t bytes)
{
    std::string text = "<eqvts>";
    const auto count = (int) (bytes / 19);
    for (int i = count; text.size() + 32 < bytes && i > 0; --i)
        text += "<" + numbered ('e', i) + " id=\"x\"/>t";
    return text + "</eqvts>";
}

// Four children, each a long name with one long-named attribute holding a long value.
std::string longNamesAndValues (size_t bytes)
{
    const auto length = bytes / 13;
    std::string text = "<eqvts>";
    for (char c : { 'd', 'c', 'b', 'a' })
    {
        const std::string name (length, c);
        text += "<" + name + " " + name + "=\"" + std::string (length, 'v') + "\"/>";
    }
    return text + "</eqvts>";
}

// Elements nested to the depth limit, each level holding its share of empty siblings.
std::string nestedToTheLimit (size_t bytes)
{
    constexpr auto levels = StrictXmlCheck::maximumDepth;
    const auto perLevel = (int) (bytes / 12 / (size_t) levels);
    std::string open = "<eqvts>", close = "</eqvts>";
    auto number = levels * perLevel;

    for (int level = 2; level <= levels; ++level)
    {
        for (int i = 0; i < perLevel; ++i)
            open += "<" + numbered ('l', number--) + "/>";
        open += "<n>";
        close = "</n>" + close;
    }
    return open + close;
}

// One attribute value made of references. The framework's parser appends each
// reference's character to the value on its own, every append walking the whole value
// so far: quadratic, and out of reach from here. Measured to smaller sizes only.
std::string referencesInAValue (size_t bytes)
{
    std::string text = "<eqvts v=\"";
    for (auto i = bytes / 5; i > 2; --i)
        text += "&amp;";
    return text + "\"/>";
}

struct Shape
{
    const char* name;
    std::string (*make) (size_t);
};

const Shape shapes[] = {
    { "attributes", manyAttributes },
    { "siblings", manySiblings },
    { "long-names-values", longNamesAndValues },
    { "nested", nestedToTheLimit },
};

juce::MemoryBlock envelope (const std::string& text) { return stateEnvelope (text); }

void collectPool()
{
    juce::StringPool::getGlobalPool().garbageCollect();
}

// The document of `shape` at the benchmark's size, its block checked to load at all.
juce::MemoryBlock blockFor (const Shape& shape, benchmark::State& state)
{
    const auto text = shape.make ((size_t) state.range (0));
    auto block = envelope (text);
    state.SetComplexityN ((int64_t) text.size());
    state.counters["bytes"] = (double) text.size();

    if (StateBlock::read (block.getData(), (int) block.getSize(), "eqvts").xml == nullptr)
        state.SkipWithError ("the state does not load");

    collectPool();
    return block;
}

void checkOnly (benchmark::State& state, const Shape& shape)
{
    const auto text = shape.make ((size_t) state.range (0));
    state.SetComplexityN ((int64_t) text.size());
    state.counters["bytes"] = (double) text.size();

    for (auto _ : state)
        if (! StrictXmlCheck::isWellFormed (text.data(), text.size()))
            state.SkipWithError ("not well-formed");
}

// The check and the framework's parse, as StateBlock::read does them.
void read (benchmark::State& state, const Shape& shape)
{
    const auto block = blockFor (shape, state);

    for (auto _ : state)
    {
        auto parsed = StateBlock::read (block.getData(), (int) block.getSize(), "eqvts");
        benchmark::DoNotOptimize (parsed.xml.get());

        state.PauseTiming();
        parsed = {};
        collectPool();
        state.ResumeTiming();
    }
}

// From the parsed document to the value tree, as setStateInformation does it.
void toTree (benchmark::State& state, const Shape& shape)
{
    const auto block = blockFor (shape, state);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto xml = StateBlock::read (block.getData(), (int) block.getSize(), "eqvts").xml;
        state.ResumeTiming();

        StateBlock::removeTextElements (*xml);
        auto tree = juce::ValueTree::fromXml (*xml);
        benchmark::DoNotOptimize (tree.getNumChildren());

        state.PauseTiming();
        tree = {};
        xml.reset();
        collectPool();
        state.ResumeTiming();
    }
}

// The whole load; the processor's own state is put back (untimed) after each one.
void load (benchmark::State& state, const Shape& shape)
{
    const auto block = blockFor (shape, state);
    VelmoraEqAudioProcessor processor;
    juce::MemoryBlock original;
    processor.getStateInformation (original);
    const auto& tree = processor.valueTreeState.state;
    const auto originalSize = tree.getNumChildren() + tree.getNumProperties();

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());

        state.PauseTiming();
        if (tree.getNumChildren() + tree.getNumProperties() <= originalSize)
            state.SkipWithError ("the state was not adopted");
        processor.setStateInformation (original.getData(), (int) original.getSize());
        collectPool();
        state.ResumeTiming();
    }
}

// One state after another, both timed: the first's names sort after the second's and
// are in force while the second loads. The two together must grow linearly with
// their size, as each alone does.
void loadAfterLoad (benchmark::State& state, bool asAttributes)
{
    const auto count = (int) state.range (0);
    const auto first = envelope (manyNamesState ('z', count, asAttributes));
    const auto second = envelope (manyNamesState ('a', count, asAttributes));
    state.SetComplexityN ((int64_t) (first.getSize() + second.getSize()));
    state.counters["names"] = (double) count;

    VelmoraEqAudioProcessor processor;
    juce::MemoryBlock original;
    processor.getStateInformation (original);
    collectPool();

    for (auto _ : state)
    {
        processor.setStateInformation (first.getData(), (int) first.getSize());
        processor.setStateInformation (second.getData(), (int) second.getSize());

        state.PauseTiming();
        if (processor.valueTreeState.state.getNumChildren() + processor.valueTreeState.state.getNumProperties() < count)
            state.SkipWithError ("the state was not adopted");
        processor.setStateInformation (original.getData(), (int) original.getSize());
        collectPool();
        state.ResumeTiming();
    }
}

void registerAll()
{
    // The tree is timed alone, after a parse that is not: a few iterations, however
    // short they are, so that the untimed parses do not add up to minutes.
    struct Step
    {
        const char* name;
        void (*run) (benchmark::State&, const Shape&);
        int iterations; // 0: as many as fill the minimum time
    };
    static const Step steps[] = { { "Check", checkOnly, 0 }, { "Read", read, 0 }, { "ToTree", toTree, 3 }, { "Load", load, 0 } };

    const auto add = [] (const Step& step, const Shape& shape, int largest, benchmark::BigO complexity)
    {
        auto* b = benchmark::RegisterBenchmark ((std::string (step.name) + "/" + shape.name).c_str(),
                                                [&step, &shape] (benchmark::State& state) { step.run (state, shape); });
        b->RangeMultiplier (2)->Range (64 << 10, largest)->Unit (benchmark::kMillisecond)->Complexity (complexity);
        if (step.iterations > 0)
            b->Iterations (step.iterations);
        else
            b->MinTime (0.2);
    };

    for (const auto& step : steps)
        for (const auto& shape : shapes)
            add (step, shape, 16 << 20, benchmark::oN);

    static const Shape references { "references-in-a-value", referencesInAValue };
    for (const auto& step : steps)
        add (step, references, 1 << 20, benchmark::oAuto);

    for (const auto asAttributes : { false, true })
        benchmark::RegisterBenchmark (asAttributes ? "LoadAfterLoad/attributes" : "LoadAfterLoad/elements",
                                      [asAttributes] (benchmark::State& state) { loadAfterLoad (state, asAttributes); })
            ->Arg (20000)->Arg (40000)->Arg (80000)->Arg (160000)->Arg (320000)
            ->Unit (benchmark::kMillisecond)
            ->Complexity (benchmark::oN)
            ->MinTime (0.5);

    // The case the slow load was first seen with.
    benchmark::RegisterBenchmark ("Load/80000-attributes", [] (benchmark::State& state) { load (state, shapes[0]); })
        ->Arg (80000 * 13 + 8)
        ->MinTime (0.5)
        ->Unit (benchmark::kMillisecond);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
