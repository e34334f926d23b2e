% CHAIN_TABLE_BENCH  The table of variables of the DAE of CHAIN_NETWORK, read by host-language code.
%   pmhost chain_table_bench.m SAMPLES READS N...
%   For each N: the network of N cells assembled from the library's language files, "build"
%   and "dae", then SAMPLES samples of READS reads each of the DAE's "VariableData" (a sample's
%   time is that of its reads, the release of each table after its read left out); each N's
%   line gives the least time of a sample divided by READS, and the number of entries the table
%   has:
%     variabledata N best T entries E
%   A caller that gives every N as many entries per sample (READS times the entries) times
%   each size alike: the best of as many samples, each as long.
samples = str2double(argv{1});
reads = str2double(argv{2});
for k = 3:numel(argv)
    n = str2double(argv{k});
    net = chain_network(n, 0.1);
    sys = net.build;
    dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
    best = inf;
    entries = 0;
    for r = 1:samples
        sample = 0;
        for j = 1:reads
            tic;
            v = dae.VariableData;
            sample = sample + toc;
            entries = numel(v);
            v = [];
        end
        best = min(best, sample);
    end
    fprintf('variabledata %d best %.6e entries %d\n', n, best / reads, entries);
    net = []; sys = []; dae = [];
end
