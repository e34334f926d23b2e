% CHAIN_BENCH  The chain of CHAIN_NETWORK assembled by host-language code, built and made a DAE.
%   pmhost chain_bench.m RUNS N...
%   For each N, RUNS runs of: the network of N cells assembled from the library's language
%   files, "build" and "dae". The first run of all also translates the library's files and
%   builds their equation libraries; it is printed apart, and each N's line gives the least
%   time of its other runs:
%     first run T
%     chain N best T
runs = str2double(argv{1});
first = -1;
for k = 2:numel(argv)
    n = str2double(argv{k});
    best = inf;
    for r = 1:runs + (first < 0)
        tic;
        net = chain_network(n, 0.1);
        sys = net.build;
        dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
        took = toc;
        % The objects go before the next run starts its clock.
        net = []; sys = []; dae = [];
        if first < 0
            first = took;
            fprintf('first run %.6e\n', first);
        else
            best = min(best, took);
        end
    end
    fprintf('chain %d best %.6e\n', n, best);
end
