//===- SarvothSchedule.td - The shared scheduling model ----*- tablegen -*-===//
//
// One model serves every core: single issue, with itineraries that give each
// execution unit one cycle. Classes 0, 3 and 8 reserve nothing.
//
//===----------------------------------------------------------------------===//

def FU_Clause   : FuncUnit; // bit 1
def FU_ADD      : FuncUnit; // bit 2
def FU_Pair     : FuncUnit; // bit 4
def FU_Message  : FuncUnit; // bit 8
def FU_Branch   : FuncUnit; // bit 16
def FU_FMA      : FuncUnit; // bit 32
def FU_Sequence : FuncUnit; // bit 64

def IIC_ADD      : InstrItinClass; // 1
def IIC_FMA      : InstrItinClass; // 2
def IIC_Pseudo   : InstrItinClass; // 3
def IIC_Message  : InstrItinClass; // 4
def IIC_Branch   : InstrItinClass; // 5
def IIC_Pair     : InstrItinClass; // 6
def IIC_Sequence : InstrItinClass; // 7
def IIC_Clause   : InstrItinClass; // 8

def SarvothItineraries : ProcessorItineraries<
    [FU_Clause, FU_ADD, FU_Pair, FU_Message, FU_Branch, FU_FMA, FU_Sequence],
    [], [
  InstrItinData<IIC_ADD,      [InstrStage<1, [FU_ADD]>]>,
  InstrItinData<IIC_FMA,      [InstrStage<1, [FU_FMA]>]>,
  InstrItinData<IIC_Pseudo,   []>,
  InstrItinData<IIC_Message,  [InstrStage<1, [FU_Message]>]>,
  InstrItinData<IIC_Branch,   [InstrStage<1, [FU_Branch]>]>,
  InstrItinData<IIC_Pair,     [InstrStage<1, [FU_Pair]>]>,
  InstrItinData<IIC_Sequence, [InstrStage<1, [FU_Sequence]>]>,
  InstrItinData<IIC_Clause,   []>
]>;

def SarvothModel : SchedMachineModel {
  let IssueWidth = 1;
  let MicroOpBufferSize = 0;
  let LoadLatency = 1;
  let HighLatency = 10;
  let MispredictPenalty = 10;
  let PostRAScheduler = 0;
  let CompleteModel = 0;
  let Itineraries = SarvothItineraries;
}
