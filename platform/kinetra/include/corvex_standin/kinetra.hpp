// Stand-in of the outside mechanics engine "Kinetra", on Bullet's articulated bodies
// (btMultiBody, double precision). It reads a compiled machine's mechanism record by layout
// alone: the bodies of each branch with their mass, CG and inertia about the inboard frame,
// the joints' primitives (revolute, prismatic, spherical, weld) with their World axes and
// initial conditions, the cut joints as loop constraints with theirs, and the tolerances of the
// machine data. It steps the machine at a fixed step from a start to a stop time and, at each recorded
// step, writes every body's pose through the machine's animation hook and calls its step
// callback; joint sensors read back positions and velocities. Only tests, demonstrations and
// benchmarks include this header.
#ifndef CORVEX_STANDIN_KINETRA_HPP
#define CORVEX_STANDIN_KINETRA_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/cx.h"

#define KINETRA_EXPORT __attribute__((visibility("default")))

namespace corvex_standin {
namespace kinetra {

// A record that does not fit what the engine reads, or a step the animation refused; the text
// names the block and the field.
class KINETRA_EXPORT EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    double gravity[3] = {0.0, -9.81, 0.0};  // m/s^2, World axes
    double startTime = 0.0;                 // s
    double step = 1e-3;                     // the fixed integration step, s
    int solverIterations = 50;              // of the loop constraints per step
};

// The settings of a machine from the host's data of it (the struct "KinetraMachineData"
// answers): its gravity "GravityValue"; a missing or malformed field throws EngineError.
KINETRA_EXPORT Settings settingsOf(const cxArray* machineData);

// One joint sensor output the engine computes: a position or velocity of one primitive, in
// the joint's own sense and the sensor's unit.
struct SensorReading {
    std::string joint;
    int32_t primitive = 0;  // in tree order, as the sensor record gives it
    int32_t code = 0;       // 8 position, 9 velocity
    double value = 0.0;
};

// How far a cut joint is from what its primitives hold: the distance between its frames (off
// the free axis of a prismatic primitive), m, and the angle between them about the axes whose
// rotation it holds (between the free axes of a revolute primitive), rad; 0 where a primitive
// frees it.
struct CutResidual {
    std::string joint;
    double distance = 0;
    double angle = 0;
};

class KINETRA_EXPORT Simulation {
public:
    // Reads the record (a compiler's Mechanism, by layout) and builds the library's model at
    // the initial conditions, assembled: the joints without initial conditions are moved until
    // every cut joint closes within the machine data's assembly tolerances and takes its own
    // initial condition, on the assembly drawn (the loops are carried there from the drawn pose
    // as the initial conditions are moved to, every angle in the turn that motion reaches; where
    // a loop is given more of them than it leaves free, those free of each other are moved and
    // the others must arrive where they are asked to), and their rates are set so that the
    // loops stay closed at the rates the initial conditions give. A record that does not fit
    // throws EngineError; so do a body whose inertia is not a body's, a cut joint of primitives
    // the library's loop constraints do not cover, a loop that does not close (the error names
    // the cut joint and its residual), initial conditions that disagree (the error names the
    // cut joint and what its loop makes of them), initial conditions the drawn assembly reaches
    // only through a dead or toggle position (the error names the cut joint and where on the way
    // its loop reaches it) and one that turns a loop more than assembly follows (the error names
    // the joint and how far assembly goes).
    Simulation(void* mechanism, const Settings& settings);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Steps from the current time to stop; every recordEvery-th step (and the current time
    // first, when it is the start) is a recorded step: the record's time and major-step flag
    // are set, the poses go through the animation hook when it is enabled, and onRecorded
    // runs. A hook's step callback that answers an error throws EngineError.
    void run(double stop, int recordEvery = 1, const std::function<void()>& onRecorded = {});

    double time() const;
    // The coordinates and rates of a joint's revolute and prismatic primitives in its own order
    // and sense (rad, m); a joint the record does not hold throws EngineError.
    std::vector<double> jointPositions(const std::string& joint) const;
    std::vector<double> jointVelocities(const std::string& joint) const;
    // The outputs of the joints' sensor records that are positions and velocities.
    std::vector<SensorReading> sensorReadings() const;
    // A body's CG in World (m) and its rotation from its reference pose (3x3, row by row).
    void bodyPose(const std::string& body, double cg[3], double rotation[9]) const;
    // A body's CG velocity (m/s) and angular velocity (rad/s), World axes.
    void bodyVelocity(const std::string& body, double velocity[3], double angularVelocity[3]) const;
    // What each cut joint holds, in the constraint list's order.
    std::vector<CutResidual> cutResiduals() const;
    int bodyCount() const;

    struct Model;

private:
    std::unique_ptr<Model> fModel;
};

// The engine's hold on a record: a simulation kept in the record (its engine fields filled,
// "destroyEngine" releasing it) and the compiler told, through the services' flag, that a
// machine releases it as the machine goes. The record owns the simulation; null with the
// text in error, which also fills the record's engine error report, when it does not load.
KINETRA_EXPORT Simulation* attach(void* mechanism, const Settings& settings, std::string& error);
// The simulation attach made for the record, null when there is none.
KINETRA_EXPORT Simulation* attached(void* mechanism);

}  // namespace kinetra
}  // namespace corvex_standin

#endif
