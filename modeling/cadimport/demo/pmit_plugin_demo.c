/* A CAD export plug-in in plain C: it hands a small arm to the toolkit through the pmit_
 * interface, in the order a plug-in calls it, and has the mechanism file written. The arm is
 * a fixed base and two links in grams and millimetres; each link is hinged to the part before
 * it by a coincident mate of two circles. Every call's code is printed on its own line.
 *
 * usage: pmit_plugin_demo OUTPUT-FILE
 * Exit status 0 when the file was written (with or without a report), 1 when it was not, 2
 * for a wrong command line. */
#include <stdio.h>
#include <string.h>

#include "cadimport/plugin/PmitPlugin.h"

static const char usage[] =
    "usage: pmit_plugin_demo OUTPUT-FILE\n"
    "Hands a base and two hinged links to the CAD import toolkit through the plug-in\n"
    "interface and writes the mechanism XML file OUTPUT-FILE; prints the code of every call.\n"
    "Exit status: 0 when the file was written, 1 when it was not, 2 for a wrong command line.\n";

static int report_code(const char* call, int code) {
    printf("%s %d\n", call, code);
    return code;
}

static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
static const double kZ[3] = {0, 0, 1};
static const double kY[3] = {0, 1, 0};
static const double kOrigin[3] = {0, 0, 0};

/* One part: mass in g, Ixx Iyy Izz Ixy Ixz Iyz in g*mm^2, centre of mass in mm. */
static int make_part(pmit_handle* out, const char* name, double mass, double inertia_scale,
                     double cg_x, const char* file, const pmit_vis_mat_prop* material) {
    const double inertia[6] = {1 * inertia_scale, 2 * inertia_scale, 3 * inertia_scale, 0, 0, 0};
    const double cg[3] = {cg_x, 0, 0};
    return pmit_create_cadmodel(out, name, mass, inertia, cg, mass / 8.0, mass / 4.0, file,
                                material);
}

/* A placed part: at x mm along the root's x axis. */
static int place(pmit_handle* out, const char* name, const char* second, pmit_handle model,
                 double x, int fixed) {
    const double position[3] = {x, 0, 0};
    return pmit_create_cadmodelref(out, name, second, model, kIdentity, position, 1.0, 0, fixed,
                                   NULL);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc >= 2 && argv[1][0] == '-')
            fprintf(stderr, "pmit_plugin_demo: unknown option '%s'\n%s", argv[1], usage);
        else
            fprintf(stderr, "pmit_plugin_demo: one output file is needed\n%s", usage);
        return 2;
    }
    const char* file = argv[1];

    /* 1. The CAD system's units. */
    report_code("pmit_set_units", pmit_set_units(PMIT_MASS_G, PMIT_LENGTH_MM));

    /* 2. Parts, the root assembly and the placed parts. */
    const pmit_vis_mat_prop steel = {{0.5, 0.5, 0.6}, 0.2, 0.8, 0.3, 0.4, 0.0, 0.0};
    pmit_handle arm = NULL, base = NULL, link1 = NULL, link2 = NULL;
    report_code("pmit_create_cadmodel", make_part(&arm, "Arm", 0, 0, 0, "", NULL));
    report_code("pmit_create_cadmodel", make_part(&base, "BasePart", 2000, 1000, 0, "base.stl", &steel));
    report_code("pmit_create_cadmodel", make_part(&link1, "LinkPart1", 500, 100, 100, "link1.stl", NULL));
    report_code("pmit_create_cadmodel", make_part(&link2, "LinkPart2", 250, 10, 50, "link.stl", NULL));
    report_code("pmit_cadmodel_setfilename", pmit_cadmodel_setfilename(link2, "link2.stl"));

    pmit_handle base_ref = NULL, link1_ref = NULL, link2_ref = NULL;
    report_code("pmit_create_cadmodelref", place(&base_ref, "Base", "base-1", base, 0, 1));
    report_code("pmit_create_cadmodelref", place(&link1_ref, "Link1", "link1-1", link1, 100, 0));
    report_code("pmit_create_cadmodelref", place(&link2_ref, "Link2", "link2-1", link2, 300, 0));
    report_code("pmit_set_refflexibleflag", pmit_set_refflexibleflag(link1_ref, 0));
    report_code("pmit_set_reffixedflag", pmit_set_reffixedflag(link2_ref, 0));
    int fixed = -1;
    report_code("pmit_get_reffixedflag", pmit_get_reffixedflag(&fixed, base_ref));
    int flexible = -1;
    report_code("pmit_get_refflexibleflag", pmit_get_refflexibleflag(&flexible, link1_ref));
    printf("fixed %d flexible %d\n", fixed, flexible);
    pmit_handle base_model = NULL;
    report_code("pmit_cadmodelref_getcadmodel", pmit_cadmodelref_getcadmodel(&base_model, base_ref));
    report_code("pmit_add_refincadmodel", pmit_add_refincadmodel(arm, base_ref));
    report_code("pmit_add_refincadmodel", pmit_add_refincadmodel(arm, link1_ref));
    report_code("pmit_add_refincadmodel", pmit_add_refincadmodel(arm, link2_ref));

    /* 3. The mates: component paths by references and by text. The first hinge turns about z
     * at x = 100 mm, the second about y at x = 300 mm. */
    pmit_handle base_comp = NULL, link1_comp = NULL, link1_comp_ref = NULL, link2_comp = NULL;
    report_code("pmit_create_assemcomp", pmit_create_assemcomp(&base_comp));
    report_code("pmit_add_refincomp", pmit_add_refincomp(base_comp, base_ref));
    report_code("pmit_create_assemcomp_fromstr", pmit_create_assemcomp_fromstr(&link1_comp, "Link1", arm));
    report_code("pmit_create_assemcomp", pmit_create_assemcomp(&link1_comp_ref));
    report_code("pmit_add_refincomp", pmit_add_refincomp(link1_comp_ref, link1_ref));
    report_code("pmit_create_assemcomp_fromstr", pmit_create_assemcomp_fromstr(&link2_comp, "Link2", arm));

    const double hinge1[3] = {100, 0, 0}, hinge2[3] = {200, 0, 0};
    pmit_handle mate1 = NULL, mate2 = NULL;
    report_code("pmit_create_constrain",
                pmit_create_constrain(&mate1, "Hinge1", PMIT_CONSTRAIN_COINCIDENT, base_comp,
                                      link1_comp, PMIT_GEOM_CIRCLE, PMIT_GEOM_CIRCLE, hinge1, kZ,
                                      kOrigin, kZ));
    report_code("pmit_add_constrain", pmit_add_constrain(arm, mate1));
    report_code("pmit_create_constrain",
                pmit_create_constrain(&mate2, "Hinge2", PMIT_CONSTRAIN_COINCIDENT, link1_comp_ref,
                                      link2_comp, PMIT_GEOM_CIRCLE, PMIT_GEOM_CIRCLE, hinge2, kY,
                                      kOrigin, kY));
    report_code("pmit_add_constrain", pmit_add_constrain(arm, mate2));

    /* 4. The translator. */
    pmit_handle translator = NULL;
    report_code("pmit_create_cad2kn",
                pmit_create_cad2kn(&translator, arm, "pmit_plugin_demo", "arm.asm",
                                   "17-Dec-2026", "a plug-in", "Arm"));
    report_code("pmit_set_tolerances", pmit_set_tolerances(translator, 1e-5, 1e-5, 1e-12));

    /* 5. The host: connect, open help and the demonstration, then write. */
    report_code("pmit_connectto_corvex", pmit_connectto_corvex());
    report_code("pmit_open_help", pmit_open_help(NULL));
    report_code("pmit_open_help", pmit_open_help("x; delete(y)"));
    report_code("pmit_open_demo", pmit_open_demo());
    char* report = NULL;
    const int written = report_code("pmit_write_xml", pmit_write_xml(&report, translator, file));
    if (report)
        printf("report \"%s\"\n", report);
    else
        printf("report none\n");
    if (written != 0 && written != 4)
        fprintf(stderr, "pmit_plugin_demo: %s: not written (code %d)\n", file, written);

    /* 6. Releases, models first: the objects keep each other alive. */
    report_code("pmit_release_buffer", pmit_release_buffer(&report));
    pmit_handle handles[] = {arm,       base,       base_model, translator, link2_ref,
                             mate1,     link1,      base_comp,  link1_comp, link1_comp_ref,
                             link2_comp, mate2,     link2,      base_ref,   link1_ref};
    for (size_t i = 0; i < sizeof handles / sizeof handles[0]; ++i)
        report_code("pmit_release_object", pmit_release_object(handles[i]));
    report_code("pmit_release_object", pmit_release_object(arm)); /* released already */
    report_code("pmit_disconnectfrom_corvex", pmit_disconnectfrom_corvex());
    return written == 0 || written == 4 ? 0 : 1;
}
