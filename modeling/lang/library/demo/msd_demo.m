% MSD_DEMO  A mass-spring-damper and a chain of five of them, from the library's language files.
%   pmhost msd_demo.m [OUTPUT-FOLDER]
%   Each network is built from foundation.mechanical's files, made a DAE and simulated by
%   "ida" over five seconds; the states are printed beside the closed form of the linear
%   system, and the positions of the masses are drawn as SVG pictures into OUTPUT-FOLDER
%   (the current folder without it).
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

    series = struct('x', {}, 'y', {}, 'label', {}, 'points', {});
    for i = 1:n
        series(end + 1) = struct('x', t, 'y', p(:, i), 'label', sprintf('mass %d, ida', i), 'points', false);
    end
    samples = round(linspace(1, numel(t), 40));
    tq = repmat(t(samples), n, 1);
    series(end + 1) = struct('x', tq, 'y', reshape(q(samples, :), [], 1), 'label', 'closed form', 'points', true);
    file = fullfile(folder, sprintf('chain_%d.svg', n));
    svg_picture(file, 't in s', 'position in m', series);
    fprintf('picture: %s\n', file);
end

if worst > 1e-6
    error('msd_demo:Deviation', 'The simulation is %.2e off its closed form.', worst);
end
