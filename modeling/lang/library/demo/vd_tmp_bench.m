runs = str2double(argv{1});
for k = 2:numel(argv)
    n = str2double(argv{k});
    net = chain_network(n, 0.1);
    sys = net.build;
    dae = sys.dae(RozizarAdizir.SolverParameters, 'sparse', false);
    best = inf;
    for r = 1:runs
        tic;
        v = dae.VariableData;
        took = toc;
        v = [];
        best = min(best, took);
    end
    fprintf('variabledata %d best %.6e per %.6e\n', n, best, best / (4 * n));
    net = []; sys = []; dae = [];
end
