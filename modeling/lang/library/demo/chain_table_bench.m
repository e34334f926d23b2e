% CHAIN_TABLE_BENCH  The table of variables of the DAE of CHAIN_NETWORK, read by host-language code.
%   pmhost chain_table_bench.m RUNS N...
%   For each N: the network of N cells assembled from the library's language files, "build"
%   and "dae", then RUNS reads of the DAE's "VariableData"; each N's line gives the least time
%   of a read and the number of entries the table has:
%     variabledata N best T entries E
runs = str2double(argv{1});
for k = 2:numel(argv)
    n = str2double(argv{k});
    net = chain_network(n, 0.1);
    sys = net.build;
    dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
    best = inf;
    entries = 0;
    for r = 1:runs
        tic;
        v = dae.VariableData;
        best = min(best, toc);
        entries = numel(v);
        v = [];
    end
    fprintf('variabledata %d best %.6e entries %d\n', n, best, entries);
    net = []; sys = []; dae = [];
end
