/* The C interface through which an export plug-in of a CAD system hands an assembly to the CAD
 * import toolkit and has it written as a mechanism XML file while a connection to a running
 * host engine is alive. Plain C.
 *
 * Every toolkit object made here is handed out as an opaque handle; each handle keeps its
 * object alive until pmit_release_object, and the objects keep each other alive, so handles
 * may be released in any order. A handle is no address: a released one never names a later
 * object. Every function returns an int code:
 *   0 success;
 *   1 failure: a toolkit or allocation failure, a null required pointer, or a handle that is
 *     not a live handle of the kind the function takes (such a handle is never dereferenced);
 *   2 the translator has no CAD model; 3 the file could not be written;
 *   4 the file was written and the translator left a report (mates not turned into joints);
 *   5 a mate with neither component; 6 a mass unit with no inertia unit;
 *   7 no live host engine could be had, or the host refused the command.
 * Texts are NUL-terminated and copied; arrays are read during the call. The functions are to
 * be called from one thread. */
#ifndef CADIMPORT_PLUGIN_PMITPLUGIN_H
#define CADIMPORT_PLUGIN_PMITPLUGIN_H

#include "cadimport/cad/PmitTypes.h"
#include "cadimport/plugin/CadPlugExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pmit_object* pmit_handle;

/* Units of every translation that follows, and the translator's tolerances. */
CADPLUG_EXPORT int pmit_set_units(PmitMassUnit massUnit, PmitLengthUnit lengthUnit);
CADPLUG_EXPORT int pmit_set_tolerances(pmit_handle translator, double lengthTolerance,
                                       double angleTolerance, double zeroTolerance);

/* The CAD tree. inertia: Ixx, Iyy, Izz, Ixy, Ixz, Iyz; cg, position: three values; rotation:
 * nine values; material may be NULL. A creating function sets *out to NULL when it fails. */
CADPLUG_EXPORT int pmit_create_cadmodel(pmit_handle* out, const char* name, double mass,
                                        const double* inertia, const double* cg, double volume,
                                        double surfaceArea, const char* geometryFile,
                                        const pmit_vis_mat_prop* material);
CADPLUG_EXPORT int pmit_cadmodel_setfilename(pmit_handle model, const char* geometryFile);
CADPLUG_EXPORT int pmit_create_cadmodelref(pmit_handle* out, const char* name,
                                           const char* secondName, pmit_handle model,
                                           const double* rotation, const double* position,
                                           double scale, int flexible, int fixed,
                                           const pmit_vis_mat_prop* material);
/* A new handle of the reference's model; *out is left as it was when this fails. */
CADPLUG_EXPORT int pmit_cadmodelref_getcadmodel(pmit_handle* out, pmit_handle reference);
CADPLUG_EXPORT int pmit_set_refflexibleflag(pmit_handle reference, int flag);
CADPLUG_EXPORT int pmit_set_reffixedflag(pmit_handle reference, int flag);
CADPLUG_EXPORT int pmit_get_refflexibleflag(int* out, pmit_handle reference);
CADPLUG_EXPORT int pmit_get_reffixedflag(int* out, pmit_handle reference);
CADPLUG_EXPORT int pmit_add_refincadmodel(pmit_handle model, pmit_handle reference);

/* Component paths from the root model: reference by reference, or by the reference names
 * joined by "/" (a path that matches nothing gives a handle of an empty component). */
CADPLUG_EXPORT int pmit_create_assemcomp(pmit_handle* out);
CADPLUG_EXPORT int pmit_create_assemcomp_fromstr(pmit_handle* out, const char* path,
                                                 pmit_handle root);
CADPLUG_EXPORT int pmit_add_refincomp(pmit_handle component, pmit_handle reference);

/* A mate; a component is missing when its handle is NULL or holds an empty component. Both
 * missing: 5, *out left as it was. Points and axes: three values each. */
CADPLUG_EXPORT int pmit_create_constrain(pmit_handle* out, const char* name,
                                         PmitConstrainType type, pmit_handle component1,
                                         pmit_handle component2, PmitGeomType geometry1,
                                         PmitGeomType geometry2, const double* point1,
                                         const double* axis1, const double* point2,
                                         const double* axis2);
CADPLUG_EXPORT int pmit_add_constrain(pmit_handle model, pmit_handle mate);

/* The translator of a root model, with the texts of the file's header and the model's name. */
CADPLUG_EXPORT int pmit_create_cad2kn(pmit_handle* out, pmit_handle root,
                                      const char* createdUsing, const char* createdFrom,
                                      const char* createdOn, const char* createdBy,
                                      const char* modelName);
/* Translates (once) and writes the file. Opens a host engine connection when none is alive
 * (7 when none can be had, *report then NULL). With a connection, *report always becomes a
 * buffer (the empty text when there is no report) to free with pmit_release_buffer. */
CADPLUG_EXPORT int pmit_write_xml(char** report, pmit_handle translator, const char* file);
/* Frees a report buffer (NULL accepted) and sets *buffer to NULL. */
CADPLUG_EXPORT int pmit_release_buffer(char** buffer);
/* Releases a handle (NULL accepted); a handle released already gives 1. */
CADPLUG_EXPORT int pmit_release_object(pmit_handle handle);

/* The host engine connection. pmit_open_help evaluates "doc " and the topic ("knlink" when
 * NULL); a topic of anything but letters, digits, '_', '.' and '/' gives 1 and evaluates
 * nothing. */
CADPLUG_EXPORT int pmit_connectto_corvex(void);
CADPLUG_EXPORT int pmit_disconnectfrom_corvex(void);
CADPLUG_EXPORT int pmit_open_help(const char* topic);
CADPLUG_EXPORT int pmit_open_demo(void);

#ifdef __cplusplus
}
#endif

#endif
