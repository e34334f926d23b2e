% CHAIN_BENCH  The chain of CHAIN_NETWORK assembled by host-language code, built and made a DAE.
%   pmhost chain_bench.m RUNS N...
%   For each N, RUNS runs of: the network of N cells assembled from the library's language
%   files, "build" and "dae"; then, apart, the DAE's table of variables read. The first run of
%   all also translates the library's files and builds their equation libraries; it is printed
%   apart, and each N's lines give the least time of its other runs:
%     first run T
%     chain N best T
%     variabledata N best T entries E
runs = str2double(argv{1});
first = -1;
for k = 2:numel(argv)
    n = str2double(argv{k});
    best = inf;
    table = inf;
    entries = 0;
    for r = 1:runs + (first < 0)
        tic;
        net = chain_network(n, 0.1);
        sys = net.build;
        dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
        took = toc;
        tic;
        v = dae.VariableData;
        read = toc;
        entries = numel(v);
        % The objects go before the next run starts its clock.
        v = []; net = []; sys = []; dae = [];
        if first < 0
            first = took;
            fprintf('first run %.6e\n', first);
        else
            best = min(best, took);
            table = min(table, read);
        end
    end
    fprintf('chain %d best %.6e\n', n, best);
    fprintf('variabledata %d best %.6e entries %d\n', n, table, entries);
end
