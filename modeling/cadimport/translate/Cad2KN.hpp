// The translator: turns a CAD assembly into a mechanism model and writes it as a mechanism XML
// file. It converts the CAD tree once, at the first write that finds no model attached.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/PmitTypes.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace pmi_toolkit {

class KNModel;

class CADTOOLKIT_EXPORT Cad2KN {
public:
    // An empty cadModel is accepted here; the conversion reports it.
    Cad2KN(boost::shared_ptr<CadModel> cadModel, const std::string& createdUsing,
           const std::string& createdFrom, const std::string& createdOn,
           const std::string& createdBy, const std::string& modelName);
    virtual ~Cad2KN();

    // Length, angle and zero tolerance, stored unchecked; they take effect at the next
    // conversion.
    void setTolerances(double lengthTolerance, double angleTolerance, double zeroTolerance);

    // Runs one conversion in four stages (bodies and subsystems, mates to joints, the root
    // ground, six-DOF joints for free bodies) and returns 0, 2 when there is no CAD model, or
    // 1 when the CAD tree cannot be translated (a sub-assembly that contains itself or nests
    // deeper than kMaxAssemblyDepth, a reference without a model; the reason is in the
    // report). The model is attached only when every stage succeeded; a failed conversion
    // leaves none.
    PmitError convertToKNModel();

    // Converts when no model is attached (returning a failure code at once, nothing written,
    // with the reason copied into reportOut for code 1), writes the model to fileName (3 when
    // that fails), then returns 4 with the report copied into reportOut when the conversion
    // left one, else 0 with reportOut untouched.
    PmitError writeToXML(std::string& reportOut, const std::string& fileName);

    boost::shared_ptr<KNModel> getKNModel() const { return knModel; }
    const std::string& getReport() const { return report; }

    boost::shared_ptr<CadModel> cadModel;
    boost::shared_ptr<KNModel> knModel;  // the model of the last successful conversion
    std::string createdUsing;
    std::string createdFrom;
    std::string createdOn;
    std::string createdBy;
    std::string modelName;
    double lengthTolerance;
    double angleTolerance;
    double zeroTolerance;
    std::string report;
};

}  // namespace pmi_toolkit
