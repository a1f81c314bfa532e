# Read by ctest, after the discovered tests: the tests that take longest, each with its rough
# length in seconds under the sanitizers (COST). A build with no timings of its own yet (a fresh
# clone, CI) then starts these first, rather than in number order where one started late runs on
# alone at the end. Once ctest has timed a run it orders by its own figures; a name no longer
# defined here is ignored.
foreach(long_test IN ITEMS
    "FaultLoop.UploadAtEveryTransactionWithEveryFault=44"
    "FaultLoop.DownloadAtEveryTransactionWithEveryFault=26"
    "FleetSite.DriftIsAChangedSettingNotAReadingApprovalClearsItRestoreVerifies=20"
    "CommandCache.AKeptTransactionIsTheFreshOneWhateverTheOtherTablesHold=11"
    "ModuleCacheTest.SectionsThatPassTheirChecksumButDoNotParseAreNotTrusted=10"
    "DdtoolCommands.MainPathsAndErrors=10"
    "CommandCache.CachedComputationIsTheFreshOneForEveryCommandAndIndex=7"
    "HartIpServerUnderAbuse.AWellBehavedClientIsServedDuringEachAbuse=7"
    "Engines/StoreTest.Behaviours/PostgreSQL=7"
    "FleetSite.ScansAndUploadsEveryProbeOfTheModuleSkippingOtherMakes=6"
    "ReadmeTour.EveryCommandWorksInTurnAgainstThePersistentProbe=6"
    "ModuleCacheTest.ADamagedFileIsIgnoredAndTheSessionComputesAsWithout=6"
    "FleetSite.UploadsIntoPostgresWhereTwoWorkersClaimDisjointGateways=5"
    "SessionDownload.ARefusedDownloadLeavesTheHostAndTheDeviceAsBefore=5"
    "UploadPlanCache.KeptPlanIsTheFreshOneAsTheSessionChanges=5"
    "DdtoolCli.UsageErrorsHelpAndVersion=5"
    "DdtoolSimServe.WriteReadAndUploadOverTcpAcrossProcessesThenSavesOnSigterm=5"
    "FleetSite.GatewayKilledMidUploadStoresNothingHalfAndTheNextRunResumes=5"
    "IncludeRules.NoIncludeBreaksTheTable=5"
    "DataSetHostile.ManyKeysLoadInOnePass=5"
    "DownloadTool.ADataSetWithoutTheDescriptorIsPlannedAsItRunsAndFailsWhenTheDescriptorCannotBeRead=4"
    "DdtoolCli.NamesLabelsAndPartialReads=4"
    "DownloadGroup.ALostReplyToTheGroupWriteNeverBlanksTheOthers=4"
    "Engines/StoreTest.WorkersClaimDisjointGateways/PostgreSQL=4"
    "PostgresStore.ServerKilledInsideAStoreLosesNothing=4"
    "PostgresStore.DeadWorkerFreesItsGateway=3"
    "PostgresStore.ServerKilledBetweenCallsLosesNothing=3")
  string(REPLACE "=" ";" name_and_cost "${long_test}")
  list(GET name_and_cost 0 name)
  list(GET name_and_cost 1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
