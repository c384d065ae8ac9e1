// Random and cut data through every reader of the MHAS library and the reassembly: nothing may read
// out of bounds, allocate what a length field asks beyond the limit, or throw past its owner.

#include "MhasScenes.h"

#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/mhas/mhasinfowrapper.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <random>

namespace HostileDataTestLocal {

using namespace MhasTest;

namespace {

// A valid stream to cut and damage: every packet kind the library interprets.
Bytes ValidStream()
{
    // Group 1 takes signals 0 to 5 and group 2 lists 6 and 7, which together are the 6 + 2 signals
    // of the configuration, so the undamaged stream describes a complete scene with two groups.
    auto content = std::make_shared<Asi::SAudioSceneContentDataBlock>();
    content->contentDataBlocks.push_back({1, LanguageCode('e', 'n', 'g'), true, 2});
    const auto scene = Scene({ConjunctGroup(1, 0, 6), ListedGroup(2, {6, 7})}, {SwitchGroup(1, {1, 2}, 1)},
                             {Preset(1, 1, {{1, true}, {2, false}})},
                             {{2, 0, content}, {0, 0, Description(0, 1, LanguageCode('e', 'n', 'g'), "Main")}});
    // The sync packet leads because the wrapper ignores packets until it has seen one. The
    // two-byte payloads satisfy the size checks of types 17 and 9; 0x80, 0x10 reads as active,
    // reserved bit clear, cut at the end, 16 samples.
    return Concat({mmt::writeSyncPacket(), ConfigPacket(Config({{0, 6}, {1, 2}})), AsiPacket(scene), FramePacket(1, 30),
                   mmt::writeMhasPacket(17, 1, {0x80, 0x10}), mmt::writeMhasPacket(9, 1, {1, 2}), FramePacket(1, 30)});
}

template <typename Action>
void Quietly(Action&& action)
{
    LogCapture silence;
    action();
}

}  // namespace

TEST(MhasHostileData, RandomPayloadsOfEveryInterpretedTypeFailCleanly)
{
    // The fixed seed gives the same payloads in every run, so a failing round can be repeated.
    std::mt19937 random(23);
    Quietly([&] {
        for (const std::uint32_t type : {1u, 3u, 6u, 9u, 17u}) {
            for (int round = 0; round < 300; ++round) {
                Bytes payload(random() % 64);
                for (auto& byte : payload) {
                    byte = static_cast<std::uint8_t>(random());
                }
                // The writer supplies a correct header, so the random bytes reach the reader of
                // the given type instead of failing in the framing.
                const Bytes packet = mmt::writeMhasPacket(type, 1, payload);
                mmt::ByteIter begin = packet.data();
                try {
                    auto parsed = mmt::createMhasPacket(begin, packet.data() + packet.size());
                    // Null would mean "incomplete, wait for more", which cannot be right when the
                    // whole packet is in the range.
                    ASSERT_NE(parsed, nullptr);
                    EXPECT_EQ(begin, packet.data() + packet.size());
                } catch (const std::exception&) {
                    // A refused packet must leave the iterator on its first byte, just as an
                    // accepted one must move it exactly past the last.
                    EXPECT_EQ(begin, packet.data());
                }
            }
        }
    });
}

TEST(MhasHostileData, EveryCutOfAValidStreamKeepsTheWrapperAlive)
{
    const Bytes stream = ValidStream();
    Quietly([&] {
        // Both ends are included: cut 0 and cut size() each make one of the two pieces empty.
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            mmt::CMhasInfoWrapper wrapper;
            wrapper.feed(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
            wrapper.feed(Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
            ASSERT_TRUE(wrapper.isMhasInfoAvailable()) << cut;
            EXPECT_EQ(wrapper.getMhasBufferInfo().groups.size(), 2u) << cut;
        }
    });
}

TEST(MhasHostileData, DamagedStreamsThroughTheWrapperAndTheReassembly)
{
    TableDecoder::Mp2TableDecoder full;
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
    full.LoadTemplates(sources);
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::DeriveLightDecoder(full, light);

    const Bytes valid = ValidStream();
    std::mt19937 random(2323);
    Quietly([&] {
        // No expectation stands inside the rounds: an exception that escapes the wrapper, the
        // reassembly or the decoder fails the test.
        for (int round = 0; round < 400; ++round) {
            Bytes stream = valid;
            // One to six single-bit flips; two may hit the same bit and cancel out, so a round can
            // also run on intact data.
            const int flips = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < flips; ++i) {
                stream[random() % stream.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
            // Every third round also loses its tail. The remainder is below the old size, so at
            // least one byte goes, and an empty stream is possible.
            if (round % 3 == 0) {
                stream.resize(random() % stream.size());
            }
            mmt::CMhasInfoWrapper wrapper;
            RawMhasEsInfo raw;
            std::size_t at = 0;
            while (at < stream.size()) {
                const std::size_t piece = std::min<std::size_t>(1 + random() % 40, stream.size() - at);
                // Each piece gets its own buffer, so a read past its end leaves the allocation
                // instead of landing unnoticed in the next bytes of the stream.
                const Bytes part(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + piece));
                wrapper.feed(part);
                // Without this test the copy would throw, since it is refused as long as no
                // description is available.
                if (wrapper.isMhasInfoAvailable()) {
                    wrapper.getMhasBufferInfo();
                }
                AssembleMhasPackets(raw, part.data(), static_cast<int>(part.size()), TsRefTime(at), light);
                at += piece;
            }
            for (const auto& [key, entry] : raw.packets) {
                GenTreeNode root;
                full.DecodeMpegHPacket(root, TableDecoder::BitCursor(entry.bytes->data(), entry.bytes->size()));
            }
        }
    });
}

}  // namespace HostileDataTestLocal
