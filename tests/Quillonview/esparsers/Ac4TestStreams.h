#pragma once
// Frames of a small AC-4 stream made by the test frame writer, shared by the presenter and the
// information-tree tests.

#include "Ac4TestWriter.h"

namespace Ac4Test {

// A stream of three presentations of the second TOC syntax: an immersive one made of a 5.0 object
// bed and a stereo object height pair, an alternative stereo one in German with a name, and one
// on an A-JOC substream.
inline Frame ImmersiveStream(int sequence)
{
    Frame f;
    f.sequence = sequence;
    f.waitFrames = 0;
    PresentationV2 immersive;
    immersive.groups = {0};
    immersive.substreamIndex = 3;
    immersive.id = 0;
    PresentationV2 commentary;
    commentary.groups = {1};
    commentary.substreamIndex = 4;
    commentary.id = 1;
    commentary.alternative = true;
    commentary.emdf.keyId = 1;
    PresentationV2 ajoc;
    ajoc.groups = {2};
    ajoc.substreamIndex = 6;
    f.v2 = {immersive, commentary, ajoc};

    Group objects;
    objects.channelCoded = false;
    ObjectSubstream bed;
    bed.kind = 3;
    bed.bedStart = true;
    bed.bedAssignCode = 2;
    bed.nObjectsCode = 4;
    bed.index = 0;
    ObjectSubstream height;
    height.kind = 2;
    height.nObjectsCode = 2;
    height.index = 1;
    objects.objects = {bed, height};
    objects.content.present = true;
    objects.content.language = true;
    objects.content.tag = Tag("en");
    Group stereo;
    ChannelSubstream s;
    s.channelMode = 4;
    s.index = 2;
    stereo.channels = {s};
    stereo.content.present = true;
    stereo.content.classifier = 5;
    stereo.content.language = true;
    stereo.content.tag = Tag("de");
    Group joc;
    joc.channelCoded = false;
    ObjectSubstream a;
    a.ajoc = true;
    a.staticDmx = true;
    a.upmixAssignCode = 3;  // 5.1.2: the LFE is left out of the upmix without b_lfe
    a.index = 5;
    joc.objects = {a};
    f.groups = {objects, stereo, joc};

    auto body = [](int mode) {
        SubstreamMetadata m;
        m.susVer = 1;
        m.channelMode = mode;
        m.audioBytes = 40;
        return m;
    };
    SubstreamMetadata bedBody = body(26);
    bedBody.preDmix5ch = 2;
    bedBody.phase90mc = 3;
    bedBody.lfeAttenuation = true;
    SubstreamMetadata heightBody = body(4);
    heightBody.prevDmx = true;
    heightBody.preDmix2ch = 1;
    heightBody.de = true;
    heightBody.deMaxGain = 2;
    heightBody.deChannels = 6;
    SubstreamMetadata stereoBody = body(4);
    PresentationSubstream main;
    main.dialnormBits = 92;
    main.furtherLoudness = true;
    main.loudness.practice = 2;
    main.loudness.relgat = 1024 - 230;
    main.loudness.truepk = 1024 - 15;
    main.loudness.strm3s = 1024 - 210;
    main.drc.present = true;
    DrcMode film;
    film.id = 0;
    film.maxCut = 24;
    film.levMaxCut = 19;
    film.cutSectionGain = 4;
    film.cutSectionLevel = 9;
    DrcMode repeat;
    repeat.id = 1;
    repeat.repeat = 0;
    DrcMode profile;
    profile.id = 3;
    profile.defaultProfile = true;
    main.drc.modes = {film, repeat, profile};
    main.drc.eac3Profile = 3;
    main.scaleMain = 20;
    PresentationSubstream alt;
    alt.alternative = true;
    alt.name = "Kommentar";
    alt.dialnormBits = 100;
    PresentationSubstream jocPres;
    jocPres.coefficients = true;
    jocPres.stereoDmxCoeff = true;
    jocPres.loroCentre = 4;
    jocPres.loroSurround = 4;
    jocPres.ltrtCentre = 3;
    jocPres.ltrtSurround = 7;
    jocPres.preferred = 1;
    jocPres.loudCorr = true;
    SubstreamMetadata jocBody = body(26);
    f.substreams = {SubstreamBody(bedBody),
                    SubstreamBody(heightBody),
                    SubstreamBody(stereoBody),
                    PresentationSubstreamBody(main),
                    PresentationSubstreamBody(alt),
                    SubstreamBody(jocBody),
                    PresentationSubstreamBody(jocPres)};
    return f;
}

}  // namespace Ac4Test
