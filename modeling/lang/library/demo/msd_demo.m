% MSD_DEMO  A mass-spring-damper and a chain of five of them, from the library's language files.
%   pmhost msd_demo.m [OUTPUT-FOLDER]
%   Each network is built from foundation.mechanical's files, made a DAE and simulated by
%   "ida" over five seconds; the states are printed beside the closed form of the linear
%   system, and the positions of the masses are drawn against it as PNG and SVG pictures into
%   OUTPUT-FOLDER (the current folder without it).
if isempty(argv)
    folder = '.';
else
    folder = argv{1};
end
stop = 5;
x0 = 0.1;
worst = 0;

for n = [1 5]
    [t, y, c] = chain_simulate(chain_network(n, x0), n, x0, stop);
    fprintf('\n%d cell(s): %d solver steps over [0 %g] s, every spring stretched %g m at the start\n', ...
            n, numel(t), stop, x0);
    % The position of mass i is the sum of the stretches of springs 1 to i.
    p = cumsum(y(:, 1:n), 2);
    q = cumsum(c(:, 1:n), 2);
    if n == 1
        fprintf('%8s %14s %14s %14s %14s\n', 't', 'x', 'x closed', 'v', 'v closed');
    else
        fprintf('%8s', 't');
        for i = 1:n
            fprintf(' %11s', sprintf('mass %d', i));
        end
        fprintf(' %14s\n', 'off closed by');
    end
    for s = 0:0.5:stop
        [~, j] = min(abs(t - s));
        if n == 1
            fprintf('%8.4f %14.9f %14.9f %14.9f %14.9f\n', t(j), y(j, 1), c(j, 1), y(j, 2), c(j, 2));
        else
            fprintf('%8.4f', t(j));
            fprintf(' %11.7f', p(j, :));
            fprintf(' %14.2e\n', max(abs(y(j, :) - c(j, :))));
        end
    end
    off = max(max(abs(y - c) - 1e-6 * abs(c)));
    fprintf('largest difference from the closed form, less 1e-6 |x|: %.2e\n', off);
    worst = max(worst, off);

    figure;
    plot(t, p);
    hold('on');
    % The closed form at the solver's samples nearest to 41 instants evenly apart.
    samples = zeros(1, 41);
    for k = 1:41
        [~, samples(k)] = min(abs(t - stop * (k - 1) / 40));
    end
    plot(t(samples), q(samples, :), 'ko');
    labels = {};
    for i = 1:n
        labels{end + 1} = sprintf('mass %d, ida', i);
    end
    labels{end + 1} = 'closed form';
    legend(labels);
    grid('on');
    xlabel('t in s');
    ylabel('position in m');
    title(sprintf('%d cell(s): the positions by ida and in closed form', n));
    for ext = {'png', 'svg'}
        file = fullfile(folder, sprintf('chain_%d.%s', n, ext{1}));
        print(file);
        fprintf('picture: %s\n', file);
    end
    close;
end

if worst > 1e-6
    error('msd_demo:Deviation', 'The simulation is %.2e off its closed form.', worst);
end
