// Stand-in of the initialisation module for the server's unit tests. It hands out what a
// test installed through its "FakeInstallCentre" export: the network builder (through
// "GetImp" and IHVKInitImp::GetNetBuilder) and the trust interface ("GetTrustImp"), one
// reference added per hand-out; null when nothing is installed, as a missing module.
#pragma once

class IMsgCenterTrust;
class INetBuilder;

using FakeInstallCentreProc = void (*)(IMsgCenterTrust* trust, INetBuilder* builder);
